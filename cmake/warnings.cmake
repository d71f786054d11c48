# The one set of warnings for every target of the project and of its build-machine tools.
option(PORONE_WERROR "Treat warnings as errors" OFF)
add_library(porone_warnings INTERFACE)
target_compile_options(porone_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsuggest-override -Wnon-virtual-dtor
  $<$<BOOL:${PORONE_WERROR}>:-Werror>)
