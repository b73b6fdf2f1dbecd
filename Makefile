# Entry points of the README. `make test` and `make demo` do all set-up on a fresh
# Debian 12 machine (they install missing packages first).
.PHONY: deps build test demo bench format clean

JOBS      ?= $(shell nproc)
TEST_DIR  := build/test
REL_DIR   := build/release
BENCH_DIR := build/bench
CMAKE_GEN := -G Ninja

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(REL_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS)

test: deps
	@scripts/check-layering
	@cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
	    -DQK_SANITIZE=ON -DQK_WERROR=ON -DQK_BUILD_TESTS=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(REL_DIR)

bench: deps
	@cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF -DQK_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-bench.sh $(BENCH_DIR)

format:
	@find src apps tests bench -name '*.cpp' -o -name '*.h' | xargs -r clang-format -i

clean:
	@rm -rf build
