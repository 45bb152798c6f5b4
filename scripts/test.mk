# The steps of scripts/test.sh after the Debian packages and the layer check, each after the steps
# that it needs; scripts/test.sh runs `make -f scripts/test.mk -j SLOTS -k` and says how each
# step is done (`bash scripts/test.sh --step NAME`).
#
# make runs the steps side by side as its job slots allow, and the builds' own makes take their
# compile jobs from the same slots (make's jobserver, which each step's recipe hands on), so
# that the machine's cores are shared out, never oversubscribed by builds. The steps that hold a
# slot without building (tests, clang-tidy, fuzzing) run their own processes beside it.
#
# The order below is the order in which steps start when slots are free: the longest chains
# first, so that the last to end is not one that started late.
step = @+bash scripts/test.sh --step $@

all: windows-tests sanitize-tests arm-tests-neon arm-tests-sve2 native-tests lint consumer fuzz \
     mingw32-header

# The native build: its tests, and clang-tidy over its compilation database (which the
# configuration writes: the build need not be done for it).
native-configure: ; $(step)
native-build: native-configure ; $(step)
native-tests: native-build ; $(step)
lint: native-configure ; $(step)

sanitize-build: ; $(step)
sanitize-tests: sanitize-build ; $(step)

fuzz: ; $(step)
consumer: ; $(step)

# The Windows builds: the 32-bit program (with its tests where the machine runs 32-bit x86
# programs) and its header; the 64-bit build; then the tests of both under Wine.
mingw32-build: ; $(step)
mingw32-header: mingw32-build ; $(step)
mingw64-build: ; $(step)
windows-tests: mingw64-build mingw32-build ; $(step)

# The 64-bit ARM build, its tests under qemu as two processors.
arm-build: ; $(step)
arm-tests-neon: arm-build ; $(step)
arm-tests-sve2: arm-build ; $(step)

.PHONY: all native-configure native-build native-tests lint sanitize-build sanitize-tests fuzz \
        consumer mingw32-build mingw32-header mingw64-build windows-tests arm-build \
        arm-tests-neon arm-tests-sve2
