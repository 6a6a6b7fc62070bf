// The files of assets/ that the control process serves; the assembler finds them through the
// -I its build rule passes (cmake/assets.cmake).
#if defined(__ELF__)
  .section .rodata, "a"
#else
  .section .rdata, "dr"
#endif

#define ZEPA_ASSET(name, file) \
  .globl name; .balign 16; name: .incbin file; .globl name##_end; name##_end:

ZEPA_ASSET(zepa_asset_page, "index.html")
ZEPA_ASSET(zepa_asset_intro, "intro.mp4")

#if defined(__ELF__)
  .section .note.GNU-stack, "", @progbits
#endif
