# Shared build helpers.

# Where the real third-party test files live (a sibling of the checkout); tests skip
# when it is absent.
get_filename_component(CORVANE_TESTDATA "${CMAKE_SOURCE_DIR}/../shared/testdata" ABSOLUTE)

# In the sanitizer build every test (and every program it starts) reads the leak
# suppressions for libraries outside the project.
set(CORVANE_TEST_PROPERTIES)
if(CORVANE_SANITIZE)
  set(CORVANE_TEST_PROPERTIES PROPERTIES ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
endif()

# corvane_test(NAME SOURCES... [LIBS libs...] [DEFS defs...])
# A GoogleTest executable whose cases ctest lists one by one. Tests see
# CORVANE_TESTDATA (the shared test files) and CORVANE_TEST_BIN (their build folder).
function(corvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEFS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The top of the tree, for the tests of programs that link nothing of it.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    CORVANE_TESTDATA="${CORVANE_TESTDATA}"
    CORVANE_TEST_BIN="${CMAKE_CURRENT_BINARY_DIR}"
    ${T_DEFS})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       DISCOVERY_TIMEOUT 60 ${CORVANE_TEST_PROPERTIES})
endfunction()

# corvane_arm_program(TARGET SOURCE [MARCH arch] [BASE addr] [UNPREDICTABLE] [INCLUDES file...])
# Assembles SOURCE with binutils-arm-none-eabi into a raw binary
# ${CMAKE_CURRENT_BINARY_DIR}/arm/<stem>.bin linked at BASE (default 0), and adds
# it to the custom target TARGET (created on first use) so tests can depend on it.
# INCLUDES names the files SOURCE includes (found by their folders; a change reassembles).
# UNPREDICTABLE silences the assembler's warnings for programs that use encodings the
# architecture leaves unpredictable on purpose, to test how a core treats them.
find_program(ARM_AS arm-none-eabi-as)
find_program(ARM_LD arm-none-eabi-ld)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy)
function(corvane_arm_program target source)
  cmake_parse_arguments(A "UNPREDICTABLE" "MARCH;BASE" "INCLUDES" ${ARGN})
  if(NOT ARM_AS OR NOT ARM_LD OR NOT ARM_OBJCOPY)
    message(FATAL_ERROR "binutils-arm-none-eabi is needed to build the ARM test programs")
  endif()
  if(NOT A_MARCH)
    set(A_MARCH armv4)
  endif()
  if(NOT A_BASE)
    set(A_BASE 0)
  endif()
  set(quiet)
  if(A_UNPREDICTABLE)
    set(quiet --no-warn)
  endif()
  get_filename_component(stem ${source} NAME_WE)
  get_filename_component(src ${source} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/arm)
  set(include_flags)
  set(include_files)
  foreach(include ${A_INCLUDES})
    get_filename_component(file ${include} ABSOLUTE)
    get_filename_component(folder ${file} DIRECTORY)
    list(APPEND include_flags -I ${folder})
    list(APPEND include_files ${file})
  endforeach()
  add_custom_command(
    OUTPUT ${dir}/${stem}.bin ${dir}/${stem}.elf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ARM_AS} -march=${A_MARCH} -mfloat-abi=soft ${quiet} ${include_flags} -o ${dir}/${stem}.o ${src}
    COMMAND ${ARM_LD} -Ttext=${A_BASE} -e ${A_BASE} --no-warn-rwx-segments -o ${dir}/${stem}.elf ${dir}/${stem}.o
    COMMAND ${ARM_OBJCOPY} -O binary ${dir}/${stem}.elf ${dir}/${stem}.bin
    DEPENDS ${src} ${include_files}
    COMMENT "Assembling ARM program ${stem}"
    VERBATIM)
  if(NOT TARGET ${target})
    add_custom_target(${target} ALL)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY SOURCES ${dir}/${stem}.bin)
  add_custom_target(${target}_${stem} DEPENDS ${dir}/${stem}.bin)
  add_dependencies(${target} ${target}_${stem})
endfunction()

# corvane_sanitized(TARGET): builds TARGET with the address and undefined-behaviour
# sanitizers (for fuzz and mutation runs of programs that read untrusted files), unless the
# whole tree is built so already or the variants are turned off.
function(corvane_sanitized target)
  if(CORVANE_VARIANTS_PLAIN)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                           -fno-sanitize-recover=undefined)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
endfunction()
