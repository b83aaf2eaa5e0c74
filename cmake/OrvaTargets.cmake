# Settings every target of our own code gets: strict warnings as errors.
function(orva_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# A deliverable: a shared library that exports only what carries the export
# macro. Static code linked into it stays hidden (--exclude-libs).
function(orva_deliverable target)
  orva_strict(${target})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endfunction()
