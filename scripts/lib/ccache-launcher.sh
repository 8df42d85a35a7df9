# Sourced by the scripts that configure presets: sets launcher to the cmake arguments that build
# through ccache when the machine has it (empty otherwise). In its depend mode ccache takes the
# headers from the compiler's dependency file instead of running the preprocessor first, which
# saves about a tenth of every compile it has not seen.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="env;CCACHE_DEPEND=1;ccache"
    -DCMAKE_C_COMPILER_LAUNCHER="env;CCACHE_DEPEND=1;ccache")
fi
