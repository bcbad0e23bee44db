/* An ELF executable whose headers load at 0x8000 with the rest of it, so that every address
   is 0x8000 plus the file offset. */
SECTIONS
{
  . = 0x8000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  .data : { *(.data) }
}
