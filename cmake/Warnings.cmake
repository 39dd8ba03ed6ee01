# Every target of ours compiles with the same strict warnings; a warning is a build failure.
add_library(tovrin_warnings INTERFACE)
target_compile_options(tovrin_warnings INTERFACE -Wall -Wextra -Werror)
