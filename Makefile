# The two commands a newcomer needs: `make run` and `make test`.
# Everything else here is a step of those two.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CMAKE_FLAGS ?=

.PHONY: run test deps web build build-program build-asan build-fuzz bench bench-startup bench-catalog clean

# The program alone, as `make test` builds it: the tests and benchmarks of
# `make build` are never needed to start the till.
run: build-program
	@bash scripts/run.sh $(BUILD)/pelvarok-desktop

# The checks compile the core twice: the release program with gcc and one clang
# build with ASan and UBSan that builds every C++ test and also links the fuzz
# targets. The tests that start the program run against both programs.
# scripts/test.sh runs the steps below (deps, web, build-program, build-asan)
# and then scripts/run-tests.sh, and prints the wall time of each.
test:
	@bash scripts/test.sh

deps:
	@bash scripts/install-deps.sh

web: deps
	@bash scripts/build-web.sh

build: deps web
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-program: deps web
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target pelvarok-desktop

# A build folder set up with gcc starts anew: CMake would drop the options below
# when it changes the compiler of a configured folder.
build-asan: deps web
	@if [ -f $(ASAN_BUILD)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$$' $(ASAN_BUILD)/CMakeCache.txt; then \
	  echo "$(ASAN_BUILD) was set up with another compiler: setting it up anew with clang"; rm -rf $(ASAN_BUILD); fi
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVAROK_SANITIZE=ON -DPELVAROK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# A fuzz-only build; `make test` takes the fuzz targets from the sanitizer build.
build-fuzz: deps web
	@if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DPELVAROK_FUZZ=ON -DPELVAROK_TESTS=OFF -DPELVAROK_BENCH=OFF $(CMAKE_FLAGS) && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS); fi

bench: build
	@bash scripts/run-bench.sh $(BUILD)

# Only the start-up figures: the released program against a minimal WebKitGTK
# program (STARTUP_BENCH_RUNS runs of each, STARTUP_BENCH_SHOTS keeps the screens).
bench-startup: build-program
	cmake --build $(BUILD) -j $(JOBS) --target startup_bench
	$(BUILD)/startup_bench

# Only the cashier's screens against the catalog's size (CATALOG_BENCH_SIZES,
# CATALOG_BENCH_RUNS).
bench-catalog: build-program
	cmake --build $(BUILD) -j $(JOBS) --target catalog_bench
	$(BUILD)/catalog_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) web/dist
