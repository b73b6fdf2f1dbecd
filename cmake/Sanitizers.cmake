# AddressSanitizer + UndefinedBehaviorSanitizer for the test build. UB findings abort the
# test instead of printing and going on, so ctest sees them.
if(QK_SANITIZE)
  set(_qk_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_qk_san})
  add_link_options(${_qk_san})
endif()
