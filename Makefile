# Entry points of the README. `make test` and `make demo` install the packages that are
# missing first; on a fresh Debian 12 machine, which has no make, `./run test` and
# `./run demo` install them (make among them) and then run these.
.PHONY: deps build test tsan demo bench fuzz clean

JOBS      ?= $(shell nproc)
TEST_DIR  := build/test
REL_DIR   := build/release
BENCH_DIR := build/bench
FUZZ_DIR  := build/fuzz
# `make fuzz FUZZ_SECONDS=60 [FUZZ_TARGET=names]`: seconds per target, one target or all.
FUZZ_SECONDS ?= 60
FUZZ_TARGET  ?=
CMAKE_GEN := -G Ninja

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(REL_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS)

# The waiting test entries (see qk_register_test_program) get a slot of their own beside
# the JOBS working ones.
test: deps
	@scripts/check-layering
	@cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
	    -DQK_SANITIZE=ON -DQK_WERROR=ON -DQK_BUILD_TESTS=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && ctest --output-on-failure -j $$(( $(JOBS) + 1 ))

# The thread check (scripts/tsan-check): not part of `test`, a separate and slower build.
tsan: deps
	@JOBS=$(JOBS) scripts/tsan-check $(TSAN_SEEDS)

demo: build
	@scripts/demo.sh $(REL_DIR)

bench: deps
	@cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF -DQK_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-bench.sh $(BENCH_DIR)

fuzz:
	@scripts/install-deps.sh --fuzz
	@cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -include $(CURDIR)/fuzz/compat/source_location.h" \
	    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
	    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
	    -DQK_SANITIZE=ON -DQK_FUZZ=ON -DQK_BUILD_TESTS=OFF >/dev/null
	@fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGET)

clean:
	@rm -rf build
