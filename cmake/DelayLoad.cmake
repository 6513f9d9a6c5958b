# Delay-loaded shared libraries, as a linker's delay-load import libraries do: a static library
# `target` holding a stub for every function the given libraries export. Programs link it in
# their place; a library is opened on the first call of one of its functions
# (platform/delayload/delay_resolve.c). A program that never calls them never loads them, nor
# the many libraries they bring. Only functions: a reference to a library's data does not link.
# x86-64 only; one set per build.
function(tavix_delay_load target)
  set(names "")
  set(libraries "")
  set(library_of "")
  set(stubs "")
  set(slots "")
  set(index 0)
  set(library_index 0)
  foreach(path IN LISTS ARGN)
    get_filename_component(real "${path}" REALPATH)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE headers
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT headers MATCHES "SONAME +([^\n]+)")
      message(FATAL_ERROR "${path} has no SONAME")
    endif()
    string(APPEND libraries "  \"${CMAKE_MATCH_1}\",\n")
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only --format=posix "${real}"
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    set(seen "")
    foreach(line IN LISTS lines)
      # "name[@[@]version] type value size"; functions are T, W or i.
      if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@[^ ]*)? [TWi] ")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
      if(name IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${name})
      string(APPEND names "  \"${name}\",\n")
      string(APPEND library_of "  ${library_index},\n")
      string(APPEND slots "  .quad .Lresolve_${index}\n")
      string(APPEND stubs
        "  .globl ${name}\n  .hidden ${name}\n  .type ${name}, @function\n${name}:\n"
        "  jmp *tavix_delay_slots+${index}*8(%rip)\n  .size ${name}, .-${name}\n"
        ".Lresolve_${index}:\n  pushq $${index}\n  jmp tavix_delay_enter\n")
      math(EXPR index "${index} + 1")
    endforeach()
    math(EXPR library_index "${library_index} + 1")
  endforeach()

  set(dir ${CMAKE_BINARY_DIR}/delayload/${target})
  file(CONFIGURE OUTPUT ${dir}/tables.c CONTENT [[
/* Made by cmake/DelayLoad.cmake. */
const char* const tavix_delay_names[] = {
@names@};
const unsigned short tavix_delay_library_of[] = {
@library_of@};
const char* const tavix_delay_libraries[] = {
@libraries@};
void* tavix_delay_handles[@library_index@];
]] @ONLY)
  # The shared entry saves the argument registers (and %al, the vector count of a variadic
  # call), resolves the slot and jumps on with the caller's stack as it was.
  file(CONFIGURE OUTPUT ${dir}/stubs.S CONTENT [[
/* Made by cmake/DelayLoad.cmake. */
  .data
  .balign 8
  .globl tavix_delay_slots
  .hidden tavix_delay_slots
tavix_delay_slots:
@slots@
  .text
tavix_delay_enter:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq 192(%rsp), %rdi
  call tavix_delay_resolve
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  addq $8, %rsp
  jmp *%r11

@stubs@
  .section .note.GNU-stack,"",@progbits
]] @ONLY)
  add_library(${target} STATIC ${dir}/tables.c ${dir}/stubs.S
              ${PROJECT_SOURCE_DIR}/platform/delayload/delay_resolve.c)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
endfunction()
