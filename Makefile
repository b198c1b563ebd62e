# Entry points: `make run` (builds and starts the program), `make test` (sanitizer build, every
# test) and `make bench` (Release benchmarks).
JOBS ?= $(shell nproc)
TEST_DIR := build/test
BENCH_DIR := build/release
RUN_DIR := build/run

.PHONY: deps run test build bench clean

deps:
	@scripts/install-deps.sh

# Release build of the two programs (the collection program and its converter
# of old data), without tests, then start the collection program.
run: deps
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=OFF -DPV_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS) --target Panelvault Panelporter
	$(RUN_DIR)/Panelvault

build: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DPV_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=OFF -DPV_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	@# The engine against SQLite on a small and on a large table too (see docs/benchmarks.md).
	@PV_BENCH_ROWS=10000 $(BENCH_DIR)/bench/bench_engine_vs_sqlite
	@PV_BENCH_ROWS=1000000 $(BENCH_DIR)/bench/bench_engine_vs_sqlite

clean:
	rm -rf build
