# Compiler warnings for every target of the project; -Werror in the test build.
add_compile_options(-Wall -Wextra)
if(QK_WERROR)
  add_compile_options(-Werror)
endif()
