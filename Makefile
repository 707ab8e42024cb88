# Wraps CMake + Ninja. `make test` is what CI runs; `make demo` starts the program.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# ccache (installed by the setup script) keeps what was compiled: a second clone, a
# rebuild after switching branches or a CI run on a developer's machine recompiles only
# what changed. Paths are taken relative to the clone, so clones share their results.
LAUNCHER = $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build test unit e2e wayland stress demo rehearsal install package asan tsan fuzz format format-check clean

deps:
	@scripts/setup-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(LAUNCHER) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every test once: a test that fails is a fault (in the code or in the test), never
# retried. `make stress` runs the end-to-end suites many times to find such faults.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

e2e: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e

# The tests that run in a private headless Wayland session (scripts/wayland-session:
# mutter, PipeWire, the desktop portal), as root like the rest of `make test`.
wayland: build
	cd $(BUILD) && ctest --output-on-failure -L wayland

# The end-to-end suites STRESS_RUNS times, two programs at a time, beside a CPU burner;
# prints the failures per test program.
STRESS_RUNS ?= 10
stress: build
	@scripts/stress $(BUILD) $(STRESS_RUNS)

demo: build
	@scripts/demo $(BUILD)

# A whole class with the real program on a private display, driven by real input; the
# recording, a contact sheet, screenshots and the report lines land in one folder.
rehearsal: build
	@scripts/rehearsal $(BUILD)

# Installs the program, its skins, the desktop entry, icon, metadata and manual pages
# below PREFIX (staged below DESTDIR when given); the development aids are the
# component "devtools": cmake --install build --component devtools.
PREFIX ?= /usr/local
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target veltrano quellor veltrano_skins
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package: $(BUILD)/package/veltrano_<version>_<arch>.deb.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target deb

# Sanitizer runs, each in a debug build of its own. GLib hands out small blocks from a
# cache of its own unless G_SLICE=always-malloc, which hides freed and leaked blocks
# from the sanitizers and makes blocks move between threads unseen.
SANITIZER_ENV = G_SLICE=always-malloc

# ASan + UBSan over every test (unit and e2e), through `make test` so the two runs
# treat a failing test alike. Leaks that system libraries keep on purpose are listed,
# each with its reason, in tests/sanitizers/lsan.supp; allocation stacks are unwound
# the slow way, as those libraries have no frame pointers and the fast unwinder stops
# at GLib's g_malloc, where no rule could tell one library's block from another's.
# The build runs tests several times slower than `make test`'s, so the tests' waits for
# a condition may last three times as long (VELTRANO_TEST_TIME_SCALE; a met condition
# still ends the wait at once) and so may CTest's timeouts.
asan:
	$(SANITIZER_ENV) VELTRANO_TEST_TIME_SCALE=3 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:fast_unwind_on_malloc=0:malloc_context_size=30 \
	  $(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DVELTRANO_SANITIZE=address"

# TSan over the unit tests of the threaded code (platform, base, media). GLib and
# GStreamer are not instrumented and lock with futexes TSan cannot see, so what they do
# inside malloc/free/memcpy is not checked (ignore_noninstrumented_modules); every
# access of our own code still is.
tsan:
	$(MAKE) build BUILD=build-tsan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DVELTRANO_SANITIZE=thread"
	cd build-tsan && $(SANITIZER_ENV) \
	  TSAN_OPTIONS=halt_on_error=1:ignore_noninstrumented_modules=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit -R 'platform|media|base'

# libFuzzer over the service reply decoding, in a clang build of its own, for a bounded
# time (FUZZ_SECONDS); the corpus grows in build-fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz:
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTRANO_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j 2 --target service_reply_fuzz
	@mkdir -p build-fuzz/corpus && cp -n tests/service/fuzz/corpus/* build-fuzz/corpus/
	build-fuzz/tests/service_reply_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails when a source differs from what clang-format makes of it (CI runs it).
format-check: deps
	@scripts/check-format

clean:
	rm -rf build build-asan build-tsan build-fuzz
