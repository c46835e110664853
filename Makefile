# The README's commands. Each one installs what is missing first.
JOBS ?= $(shell nproc)
TEST_BUILD ?= build/test
BENCH_BUILD ?= build/bench

FUZZ_BUILD ?= build/fuzz
SERVER_BUILD ?= build/server
RUN_BUILD ?= build/run
RUN_DIR ?= run

.PHONY: deps test test-long bench fuzz server run clean

deps:
	@scripts/install-deps

# The test build is the one whose warnings are errors (QUORVEL_WERROR).
test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=OFF \
	    -DQUORVEL_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests with the long variants of the randomized, kill and power-cut
# tables (QUORVEL_LONG_TESTS=1): for a nightly run, not for CI's budget.
test-long:
	QUORVEL_LONG_TESTS=1 $(MAKE) test

# Each benchmark runs in repetitions interleaved with its peer's, so that a
# busy machine weighs on both alike; each program ends with its table of
# ratios. BENCH_FLAGS takes more options (--benchmark_filter=LIKE); with a
# filter, programs that have no matching case are passed over in silence.
BENCH_FLAGS ?=
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quorvel_benchmarks
	@set -e; for b in $(BENCH_BUILD)/bench/*_bench; do \
	    case "$(BENCH_FLAGS)" in *benchmark_filter*) \
	        if "$$b" --benchmark_list_tests=true $(BENCH_FLAGS) 2>&1 >/dev/null \
	            | grep -q "Failed to match any benchmarks"; then continue; fi;; \
	    esac; \
	    "$$b" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	        --benchmark_min_time=0.1 $(BENCH_FLAGS); \
	done

# Fuzz targets, built on demand with clang's libFuzzer (not part of CI).
fuzz:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quorvel_fuzzers

# The database server in the foreground; SERVER_FLAGS passes its options
# (SERVER_FLAGS="--port 0 --database Sales=/srv/sales").
SERVER_FLAGS ?=
server: deps
	cmake -S . -B $(SERVER_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF
	cmake --build $(SERVER_BUILD) -j $(JOBS) --target quorvel-server
	$(SERVER_BUILD)/engine/server/quorvel-server $(SERVER_FLAGS)

# The purchasing desk, built in release mode with the setup program and the
# database server, and started in RUN_DIR (the checkout's run/ unless set); a
# folder without the machine-local tables is set up first by quorvel-setup. A
# second run reuses the folder.
run: deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target quorvel quorvel-setup quorvel-server
	mkdir -p "$(RUN_DIR)"
	cd "$(RUN_DIR)" && if [ ! -e path.dat ]; then "$(abspath $(RUN_BUILD))/app/purchasing/quorvel-setup"; fi
	cd "$(RUN_DIR)" && "$(abspath $(RUN_BUILD))/app/ui/quorvel"

clean:
	rm -rf build
