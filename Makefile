# The two commands a newcomer needs: `make run` and `make test`.
# Everything else here is a step of those two.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CMAKE_FLAGS ?=

.PHONY: run test deps web build build-asan build-fuzz test-native test-asan test-web test-fuzz bench clean

run: build
	@bash scripts/run.sh $(BUILD)/pelvarok-desktop

test: deps web build build-asan build-fuzz
	@bash scripts/run-tests.sh

deps:
	@bash scripts/install-deps.sh

web: deps
	@if [ -f web/package.json ]; then npm --prefix web run build; else mkdir -p web/dist; fi

build: deps web
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps web
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVAROK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-fuzz: deps web
	@if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DPELVAROK_FUZZ=ON -DPELVAROK_TESTS=OFF -DPELVAROK_BENCH=OFF $(CMAKE_FLAGS) && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS); fi

bench: build
	@bash scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) web/dist
