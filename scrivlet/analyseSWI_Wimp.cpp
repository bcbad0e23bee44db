// Wimp, Toolbox, ColourPicker and Filter SWIs.
//
// Icon counts, menu items and gadget sizes come from the image: every walk stops at the
// image end, and lengths are worked out in 64 bits.
#include "scrivlet/analyseSWI_Wimp.h"

#include <initializer_list>

#include "scrivlet/analyse.h"
#include "scrivlet/analyseFile.h"
#include "scrivlet/analyseSWI.h"
#include "scrivlet/decode.h"

namespace {

// Works out what memory a Wimp, Toolbox, ColourPicker or Filter call touches and marks each block
// with its layout and with whether the call reads or writes it. Each AnalyseSWI entry switches on
// the call number and asks the Swi helpers for register values, so a case whose deciding register
// is unknown marks less or nothing. Marking then follows pointers held in the image itself: a
// window leads to its icons, an icon to its icon data, and that to text or a sprite area.
// SWI_FIRST goes on the mark that opens a structure, and later marks within the same block leave
// it out.
constexpr uint32_t AR = SWI_A | SWI_R, AW = SWI_A | SWI_W;

// Gives the construct already recorded at an address, or 0 outside the image. AnalyseWimpIconData
// passes it back when it marks the icon data again, so the twelve bytes stay part of the window,
// icon or menu block that holds them.
uint32_t ConstructAt(uint64_t address) {
  const MemUse* m = SwiInImage(address) ? UseOf(static_cast<uint32_t>(address)) : nullptr;
  return m != nullptr ? m->construct : 0;
}

// Icon data at `data` with the flags word at `flags_at`.
void IconData(uint64_t data, uint64_t flags_at) {
  // The flags are located separately because their distance from the data varies: 16 bytes before
  // it in a window's title, but 4 bytes before it in an icon block or a menu item. The range test
  // comes before the cast, which would otherwise wrap a sum beyond 32 bits back to a low address.
  if (SwiInImage(data)) AnalyseWimpIconData(static_cast<uint32_t>(data), SwiWord(flags_at));
}

// A Wimp message block whose length is its first word.
void MessageBlock(uint32_t block, uint32_t length) {
  BlockAt(block, length, data_Word, constr_WimpMessageBlock | SWI_FIRST, SWI_R);
  // The words at +4 and +8, the sender's task handle and my_ref, are filled in by the Wimp during
  // the call, so they are marked as written as well as read.
  BlockAt(uint64_t{block} + 4, 8, data_Word, constr_WimpMessageBlock, SWI_R | SWI_W);
}

}  // namespace

void AnalyseWimpIconData(uint32_t d, uint32_t flags) {
  if (!SwiInImage(d)) return;
  const uint32_t construct = ConstructAt(d);
  // Bit 8 is the indirected flag. With it clear, the twelve bytes are the text or sprite name
  // itself and hold no pointers to follow.
  if (!(flags & (1u << 8))) {
    BlockAt(d, 12, data_String, construct, SWI_R);
    return;
  }
  BlockAt(d, 8, data_Address, construct, SWI_R);
  const uint32_t w0 = SwiWord(d), w1 = SwiWord(uint64_t{d} + 4), w2 = SwiWord(uint64_t{d} + 8);
  // Bit 0 means text and bit 1 means sprite. An icon with both (3) is handled as text, because its
  // first word is then still a text buffer and its sprite name sits in the validation string.
  switch (flags & 3) {
    case 1: case 3:  // text: the buffer and the validation string
      // The first word is the buffer address and the third its size, so the whole buffer is marked
      // and not just the text now in it.
      BlockAt(w0, w2, data_String, 0, SWI_R);
      TextAt(w1);
      break;
    case 2:  // sprite only
      if (w2 == 0) TextAt(w0);
      // The second word may be a special value instead of a pointer, so it is followed only when
      // it lies in the image.
      if (SwiInImage(w1)) AnalyseSpriteArea(w1);
      break;
    default: break;
  }
}

void AnalyseWimpMenu(uint32_t m) {
  const uint32_t M = constr_WimpMenuBlock;
  BlockAt(m, 12, data_String, M | SWI_FIRST, SWI_R);
  BlockAt(uint64_t{m} + 12, 16, data_Word, M, SWI_R);
  // Items follow the 28-byte header at 24-byte steps: a menu at &9000 has items at &901C, &9034
  // and so on. There is no count to read, so the end comes from the flag tested at the bottom of
  // the loop.
  for (uint64_t item = uint64_t{m} + 28; SwiInImage(item); item += 24) {
    BlockAt(item, 24, data_Word, M, SWI_R);
    IconData(item + 12, item + 8);
    // Bit 7 of an item's flags marks the last item. It is tested after the marking, so the last
    // item is marked too and a menu has at least one.
    if (ImageByte(static_cast<uint32_t>(item)) & 0x80) break;
  }
}

void AnalyseColourModelBlock(uint32_t b, bool read, bool written) {
  const uint32_t flags = (read ? SWI_R : 0) | (written ? SWI_W : 0);
  const uint32_t C = constr_ColourModelBlock;
  BlockAt(b, 4, data_Byte, C | SWI_FIRST, flags);
  BlockAt(uint64_t{b} + 4, 4, data_Word, C, flags);
  // The size word at +4 counts only the bytes after itself, so a size of 12 makes a block of 20
  // bytes, from +0 to +19.
  BlockAt(uint64_t{b} + 8, SwiWord(uint64_t{b} + 4), data_Word, C, flags);
}

void AnalyseColourPickerBlock(uint32_t b, bool read, bool written) {
  const uint32_t flags = (read ? SWI_R : 0) | (written ? SWI_W : 0);
  const uint32_t C = constr_ColourPickerBlock;
  BlockAt(b, 32, data_Word, C | SWI_FIRST, flags);
  // The general word mark above covers this field too; it is marked again as an address because it
  // points at the dialogue title, which the next line marks as a string.
  BlockAt(uint64_t{b} + 4, 4, data_Address, C, flags);
  StringAt(SwiWord(uint64_t{b} + 4));
  // The colour model block is embedded straight after the 32-byte header, not pointed to, and
  // shares the header's direction of transfer.
  if (SwiInImage(uint64_t{b} + 32)) AnalyseColourModelBlock(b + 32, read, written);
}

void AnalyseGadget(uint32_t g) {
  const uint32_t G = constr_ToolboxGadget;
  // The gadget's size is the top half of the word at +4. A word of &00300000 gives 48 bytes, while
  // &00100000 gives 16, which is raised to 36 so that the common header is covered in full.
  uint64_t size = SwiWord(uint64_t{g} + 4) >> 16;
  if (size < 36) size = 36;
  BlockAt(g, size, data_Word, G | SWI_FIRST, SWI_R);
  BlockAt(uint64_t{g} + 32, 4, data_Address, G, SWI_R);
  BlockAt(SwiWord(uint64_t{g} + 28), SwiWord(uint64_t{g} + 32), data_String, 0, SWI_R);
}

void AnalyseSWI_Wimp(AnalysisState* st, uint32_t n) {
  // Most of these calls pass their block in R1. Zero stands for no usable address, so cases that
  // reach into the block by offset test it first. The 64-bit copy keeps those offsets from
  // wrapping round at the top of the address space.
  const uint32_t b = SwiAddr(st, 1);
  const uint64_t b64 = b;
  uint32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  const uint32_t handle = constr_WimpWindowHandle;
  switch (n) {
    case 0x400C0:  // Wimp_Initialise
      SwiText(st, 2);
      if (uint32_t list = SwiAddr(st, 3)) WordListAt(list, constr_WimpMessageList);
      break;
    case 0x400C1: {  // Wimp_CreateWindow
      if (b == 0) break;
      BlockAt(b, 88, data_Word, constr_WimpWindowBlock | SWI_FIRST, SWI_R);
      // The title has icon data of its own at +72, governed by the title flags at +56.
      IconData(b64 + 72, b64 + 56);
      const uint32_t icons = SwiWord(b64 + 84);
      uint64_t icon = b64 + 88;
      // The icon count is at +84 and the icons start at +88, 32 bytes apart: a window block at
      // &8000 with two icons has them at &8058 and &8078.
      for (uint32_t i = 0; i < icons && SwiInImage(icon); ++i, icon += 32) {
        BlockAt(icon, 32, data_Word, constr_WimpIconBlock | SWI_FIRST, SWI_R);
        IconData(icon + 20, icon + 16);
      }
      break;
    }
    case 0x400C2:  // Wimp_CreateIcon
      if (b == 0) break;
      BlockAt(b, 4, data_Word, handle | SWI_FIRST, SWI_R);
      // A window handle precedes the icon block here, so every icon offset is 4 higher than in a
      // bare block: flags at +20 and data at +24.
      BlockAt(b64 + 4, 32, data_Word, constr_WimpIconBlock | SWI_FIRST, SWI_R);
      IconData(b64 + 24, b64 + 20);
      break;
    case 0x400C3: case 0x400C6: SwiBlock(st, 1, 4, data_Word, handle | SWI_FIRST, SWI_R); break;
    case 0x400C4:
      SwiBlock(st, 1, 4, data_Word, handle | SWI_FIRST, SWI_R);
      if (b) BlockAt(b64 + 4, 4, data_Word, constr_WimpIconHandle | SWI_FIRST, SWI_R);
      break;
    case 0x400C5:
      SwiBlock(st, 1, 4, data_Word, handle | SWI_FIRST, SWI_R);
      if (b) BlockAt(b64 + 4, 28, data_Word, constr_WimpOpenWindowBlock | SWI_FIRST, SWI_R);
      break;
    case 0x400C7: case 0x400E1:  // Wimp_Poll, Wimp_PollIdle
      SwiBlock(st, 1, 256, data_Word, constr_WimpPollBlock | SWI_FIRST, SWI_R | SWI_W);
      // Bit 22 of the poll mask says that R3 points at a poll word. When the mask is unknown R3 is
      // left alone, since it may hold anything.
      if (SwiValue(st, 0, &r0) && (r0 & (1u << 22)))
        SwiBlock(st, 3, 4, data_Word, constr_WimpPollWord, SWI_R);
      break;
    case 0x400C8: case 0x400C9: case 0x400CA:
      // In this and the next two cases the caller supplies just the window handle, which is read,
      // and the call fills in what follows it.
      SwiBlock(st, 1, 4, data_Word, handle, SWI_R);
      if (b) BlockAt(b64 + 4, 40, data_Word, constr_WimpRedrawBlock, SWI_W);
      break;
    case 0x400CB:
      SwiBlock(st, 1, 4, data_Word, handle, SWI_R);
      if (b) BlockAt(b64 + 4, 32, data_Word, constr_WimpWindowStateBlock, SWI_W);
      break;
    case 0x400CC:
      SwiBlock(st, 1, 4, data_Word, handle, SWI_R);
      if (b) BlockAt(b64 + 4, 88, data_Word, constr_WimpWindowBlock, SWI_W);
      break;
    case 0x400CD: case 0x400CE:
      if (b == 0) break;
      BlockAt(b, 4, data_Word, handle, SWI_R);
      BlockAt(b64 + 4, 4, data_Word, constr_WimpIconHandle, SWI_R);
      // Both calls start with a window and an icon handle. &400CD then reads two words, the EOR
      // and clear masks, while &400CE returns a whole icon block in the same place.
      if (n == 0x400CD)
        BlockAt(b64 + 8, 8, data_Word, 0, SWI_R);
      else
        BlockAt(b64 + 8, 32, data_Word, constr_WimpIconBlock, SWI_W);
      break;
    case 0x400CF: SwiBlock(st, 1, 20, data_Word, 0, SWI_W); break;
    case 0x400D0: {  // Wimp_DragBox
      if (b == 0) break;
      BlockAt(b, 4, data_Word, handle, SWI_R);
      BlockAt(b64 + 4, 36, data_Word, 0, SWI_R);
      const uint32_t type = SwiWord(b64 + 4);
      // Drag types 8 to 11 are drawn by the caller's own routines. The block then goes on with a
      // workspace word at +36 and three routine addresses from +40, each followed as code and
      // numbered 124 to 126 in order.
      if (type >= 8 && type <= 11) {
        BlockAt(b64 + 36, 4, data_Word, 0, SWI_R);
        BlockAt(b64 + 40, 12, data_Address, 0, SWI_R);
        for (uint32_t i = 0; i < 3; ++i) CodeAt(SwiWord(b64 + 40 + 4 * i), 124 + i);
      }
      break;
    }
    case 0x400D3:
      if (b == 0) break;
      BlockAt(b, 4, data_Word, handle, SWI_R);
      BlockAt(b64 + 4, 4, data_Word, constr_WimpIconHandle, SWI_R);
      BlockAt(b64 + 8, 16, data_Word, 0, SWI_W);
      break;
    case 0x400D4: case 0x400D5: case 0x400E8:
      if (b) AnalyseWimpMenu(b);
      break;
    case 0x400D7: SwiBlock(st, 1, 16, data_Word, constr_WimpBBox | SWI_FIRST, SWI_R); break;
    case 0x400D8:
      // Pointer shapes have four pixels to a byte, and each row is rounded up to whole bytes: 13
      // by 10 pixels take (13 + 3) / 4 = 4 bytes a row, 40 in all. Both dimensions must be known.
      if (SwiValue(st, 2, &r2) && SwiValue(st, 3, &r3))
        SwiBlock(st, 1, ((uint64_t{r2} + 3) / 4) * r3, data_Byte, 0, AR);
      break;
    case 0x400D9: SwiText(st, 1); break;
    case 0x400DB: {  // Wimp_LoadTemplate
      const uint32_t start = SwiAddr(st, 2), end = SwiAddr(st, 3);
      // R2 and R3 are the start and end of the workspace for indirected data. The comparison keeps
      // the unsigned subtraction from going below zero.
      if (start != 0 && end > start) BlockAt(start, end - start, data_Byte, 0, AW);
      SwiBlock(st, 4, 256, data_Byte, 0, AW);
      SwiText(st, 5);
      break;
    }
    case 0x400DE: case 0x400EF: SwiText(st, 0); break;
    case 0x400DF:  // Wimp_ReportError
      SwiError(st, 0);
      SwiText(st, 2);
      // Bit 8 of the flags selects the extended form of the call, and only then do R3 and R5 hold
      // a sprite name and a list of buttons.
      if (SwiValue(st, 1, &r1) && (r1 & (1u << 8))) {
        SwiText(st, 3);
        SwiText(st, 5);
      }
      break;
    case 0x400E0:
      SwiBlock(st, 1, 4, data_Word, handle, SWI_R);
      if (b) BlockAt(b64 + 4, 16, data_Word, constr_WimpBBox, SWI_W);
      break;
    case 0x400E2:
      if (b == 0) break;
      BlockAt(b, 32, data_Word, constr_WimpIconBlock | SWI_FIRST, SWI_R);
      IconData(b64 + 20, b64 + 16);
      break;
    case 0x400E3: SwiModeDescriptor(st, 0); break;
    case 0x400E4: SwiBlock(st, 1, 80, data_Word, 0, SWI_R); break;
    case 0x400E5: SwiBlock(st, 1, 80, data_Word, 0, SWI_W); break;
    case 0x400E7: {  // Wimp_SendMessage
      if (b == 0) break;
      uint32_t length = SwiWord(b);
      // A block filled in at run time may hold no sensible length yet. A value below 20 or above
      // 250 is replaced by 20, the size of the message header, so a zero there still marks the
      // header.
      if (length < 20 || length > 250) length = 20;
      MessageBlock(b, length);
      break;
    }
    case 0x400E9: SwiText(st, 2); break;
    case 0x400ED:  // Wimp_ReadPixTrans
      if (b) AnalyseSpriteArea(b);
      // From &200 upwards R2 is a sprite pointer instead of a name, so it is marked as text below
      // that value only.
      if (SwiValue(st, 0, &r0) && r0 < 0x200) SwiText(st, 2);
      SwiBlock(st, 6, 16, data_Word, constr_ScaleFactors | SWI_FIRST, SWI_W);
      SwiBlock(st, 7, 16, data_Byte, 0, AW);
      break;
    case 0x400F5:  // Wimp_RegisterFilter
      // Filter numbers 0 to 3 map to 128 to 131. Anything else, including an unknown R0, gives the
      // general value 127, so the routine is still followed as code.
      SwiCode(st, 1, SwiValue(st, 0, &r0) && r0 < 4 ? 128 + r0 : 127);
      break;
    case 0x400F6: case 0x400F7:
      // This message list ends with a zero word. The loop stops before that word, so the
      // terminator gets no mark here.
      for (uint64_t a = b; b != 0 && SwiInImage(a) && SwiWord(a) != 0; a += 4)
        BlockAt(a, 4, data_Word, 0, AR);
      break;
    case 0x400F8:
      SwiBlock(st, 1, 64, data_Word, 0, AR);
      SwiBlock(st, 2, 2, data_Byte, 0, AR);
      SwiBlock(st, 3, 4, data_Byte, 0, AR);
      SwiBlock(st, 4, 16, data_Byte, 0, AR);
      break;
    case 0x400F9:
      // Operations 1 and 2 measure and plot a string given in R1. Operation 0 sets colours, where
      // R1 is no pointer.
      if (SwiValue(st, 0, &r0) && (r0 == 1 || r0 == 2)) SwiText(st, 1);
      break;
    default: break;
  }
}

void AnalyseSWI_Filter(AnalysisState* st, uint32_t n) {
  // Even numbers are pre-filters and odd ones post-filters, with the register and deregister calls
  // two apart. Deregistering passes the same name and routine as registering, so it reveals the
  // code just as well.
  if (n == 0x42640 || n == 0x42642) {
    SwiText(st, 0);
    SwiCode(st, 1, 122);
  } else if (n == 0x42641 || n == 0x42643) {
    SwiText(st, 0);
    SwiCode(st, 1, 123);
  }
}

void AnalyseSWI_ColourPicker(AnalysisState* st, uint32_t n) {
  uint32_t a = 0;
  switch (n) {
    case 0x47702:
      // The two flags say which way the data goes: opening and updating a dialogue read the block,
      // and &47705 fills it in.
      if ((a = SwiAddr(st, 1))) AnalyseColourPickerBlock(a, true, false);
      break;
    case 0x47704:
      if ((a = SwiAddr(st, 2))) AnalyseColourPickerBlock(a, true, false);
      break;
    case 0x47705:
      if ((a = SwiAddr(st, 2))) AnalyseColourPickerBlock(a, false, true);
      break;
    case 0x47707:
      // Here the length word is used as it stands, without the limits applied for
      // Wimp_SendMessage.
      if ((a = SwiAddr(st, 1))) MessageBlock(a, SwiWord(a));
      break;
    default: break;
  }
}

namespace {

bool OneOf(uint32_t v, std::initializer_list<uint32_t> list) {
  for (uint32_t x : list)
    if (v == x) return true;
  return false;
}

// The text and buffer methods common to most object classes: text(Rt) for a setting method,
// block(Rt, Rt+1, 16, A W) for a reading one.
void TextMethod(AnalysisState* st, uint32_t reg) { SwiText(st, reg); }
void BufferMethod(AnalysisState* st, uint32_t reg) {
  SwiBlockReg(st, reg, reg + 1, data_String, 0, AW);
}

// Methods up to 17 act on the window itself and take their arguments from R3. From 66 on they act
// on one gadget, whose component ID occupies R3, so their arguments start at R4.
void WindowMethod(AnalysisState* st, uint32_t method) {
  uint32_t r0 = 0, count = 0;
  if (method == 1) {
    if (uint32_t g = SwiAddr(st, 3)) AnalyseGadget(g);
  } else if (OneOf(method, {5, 7, 11})) {
    TextMethod(st, 3);
  } else if (OneOf(method, {6, 8, 12})) {
    BufferMethod(st, 3);
  } else if (method == 9 || method == 10) {
    const uint32_t list = SwiAddr(st, 4);
    // A count of all ones means every short-cut and comes without a list, so it must not be taken
    // as a length.
    if (!SwiValue(st, 3, &count) || count == 0 || count == 0xFFFFFFFF || list == 0) return;
    uint64_t e = list;
    for (uint32_t i = 0; i < count && SwiInImage(e); ++i, e += 16) {
      // Each entry is 16 bytes, three words and then an address. The first-of-structure flag goes
      // on entry 0 alone, which makes the list one table.
      BlockAt(e, 12, data_Word, constr_ToolboxShortCut | (i == 0 ? SWI_FIRST : 0), SWI_R);
      BlockAt(e + 12, 4, data_Address, constr_ToolboxShortCut, SWI_R);
    }
  } else if (method == 15 || method == 17) {
    SwiBlock(st, 3, 16, data_Word, constr_WimpBBox | SWI_FIRST, SWI_R);
  } else if (method == 16) {
    SwiBlock(st, 3, 16, data_Word, constr_WimpBBox | SWI_FIRST, SWI_W);
  } else if (OneOf(method, {66, 128, 192, 448, 450, 512, 514, 516, 640, 642, 896, 900, 962,
                            964, 966})) {
    TextMethod(st, 4);
  } else if (OneOf(method, {67, 129, 193, 384, 385, 449, 513, 641, 643, 963, 965})) {
    BufferMethod(st, 4);
  } else if (method == 68) {
    SwiBlockReg(st, 4, 5, data_Word, 0, AW);
  } else if (method == 71) {
    SwiBlock(st, 4, 16, data_Word, constr_WimpBBox | SWI_FIRST, SWI_R);
  } else if (method == 72) {
    SwiBlock(st, 4, 16, data_Word, constr_WimpBBox | SWI_FIRST, SWI_W);
  } else if (method == 898 || method == 899) {
    // Writable field: the text is set from R4 when bit 0 of the flags is clear.
    const bool set = SwiValue(st, 0, &r0) && !(r0 & 1);
    if (method == 898 && set) SwiText(st, 4);
    SwiBlockReg(st, 4, 5, data_String, 0, AW | (set ? SWI_R : 0));
  }
}

}  // namespace

void AnalyseSWI_Toolbox(AnalysisState* st, uint32_t n) {
  uint32_t m = 0;
  // R2 is read before the call is identified. Some calls in the first switch use R2 for something
  // else, such as a buffer or list address, and ignore this value.
  const bool method_known = SwiValue(st, 2, &m);
  switch (n) {
    case 0x44EC0: case 0x44ED0: case 0x44EFB: SwiText(st, 1); return;
    case 0x44EC3:
      // R2 is the kind of show here, not a method. Kind 2 passes a position, the two words at R3.
      if (method_known && m == 2) SwiBlock(st, 3, 8, data_Word, 0, SWI_R);
      return;
    case 0x44ECC: SwiBlockReg(st, 2, 3, data_String, 0, AW); return;
    case 0x44ECD:
      if (uint32_t block = SwiAddr(st, 3))
        BlockAt(block, SwiWord(block), data_Word, constr_ToolboxEventBlock | SWI_FIRST, SWI_W);
      return;
    case 0x44ECE:
      if (method_known && m == 2)
        SwiBlock(st, 1, 16, data_Word, constr_MessageTransDescriptor | SWI_FIRST, SWI_W);
      return;
    case 0x44ECF:  // Toolbox_Initialise
      if (uint32_t list = SwiAddr(st, 2)) WordListAt(list, constr_WimpMessageList);
      if (uint32_t list = SwiAddr(st, 3)) WordListAt(list, constr_ToolboxEventList);
      SwiText(st, 4);
      SwiBlock(st, 5, 16, data_Word, constr_MessageTransDescriptor | SWI_FIRST, SWI_W);
      SwiBlock(st, 6, 16, data_Word, constr_ToolboxIdBlock | SWI_FIRST, SWI_W);
      return;
    // This call needs no method number, so it is dealt with before the test below.
    case 0x828BE: SwiBlock(st, 1, 88, data_Word, constr_WimpWindowBlock | SWI_FIRST, SWI_R); return;
    default: break;
  }
  // What R3 and R4 mean depends on the method, so without it nothing can be marked for the object
  // classes below.
  if (!method_known) return;
  switch (n) {
    case 0x82880: WindowMethod(st, m); break;
    case 0x828C0:
      // Methods on one menu entry have its component ID in R3 and their text in R4. Those on the
      // whole menu, 16, 17, 24 and 25, use R3 for the text.
      if (OneOf(m, {4, 6, 18, 20})) TextMethod(st, 4);
      else if (OneOf(m, {5, 7, 19})) BufferMethod(st, 4);
      else if (m == 16 || m == 24) TextMethod(st, 3);
      else if (m == 17 || m == 25) BufferMethod(st, 3);
      break;
    case 0x82900:
      if (OneOf(m, {7, 9, 11})) TextMethod(st, 3);
      else if (OneOf(m, {8, 10, 12})) BufferMethod(st, 3);
      break;
    case 0x82980:
      if (m == 4) TextMethod(st, 3);
      else if (m == 5) BufferMethod(st, 3);
      break;
    case 0x829C0:
      if (m == 2) {
        // Methods 2 and 4 find the length inside the block, at +4 and +0 respectively, while 3 and
        // 5 pass it in R4.
        if (uint32_t a = SwiAddr(st, 3)) BlockAt(a, SwiWord(uint64_t{a} + 4), data_Byte, 0, AW);
      } else if (m == 3 || m == 5) {
        SwiBlockReg(st, 3, 4, data_Byte, 0, AW);
      } else if (m == 4) {
        if (uint32_t a = SwiAddr(st, 3)) BlockAt(a, SwiWord(a), data_Byte, 0, AW);
      }
      break;
    case 0x82A00:
      if (OneOf(m, {1, 5, 7})) TextMethod(st, 3);
      else if (OneOf(m, {2, 6, 8})) BufferMethod(st, 3);
      break;
    case 0x82A40:
      if (m == 0) TextMethod(st, 3);
      else if (m == 1) BufferMethod(st, 3);
      break;
    case 0x82A80: case 0x82A90: case 0x82BC0:
      if (m == 1 || m == 3) TextMethod(st, 3);
      else if (m == 2 || m == 4) BufferMethod(st, 3);
      break;
    case 0x82AC0:
      if (m == 5 || m == 11) TextMethod(st, 3);
      else if (m == 6 || m == 12) BufferMethod(st, 3);
      else if (m == 9) SwiBlock(st, 3, 5, data_Time5, 0, AR);
      else if (m == 10) SwiBlock(st, 3, 5, data_Time5, 0, AW);
      break;
    case 0x82B00:
      if (m == 9) BufferMethod(st, 3);
      break;
    case 0x82B40:
      if (m == 1 || m == 5) TextMethod(st, 3);
      else if (m == 2 || m == 6) BufferMethod(st, 3);
      break;
    case 0x82C00:
      if (m == 5) TextMethod(st, 3);
      else if (m == 6) BufferMethod(st, 3);
      break;
    default: break;
  }
}
