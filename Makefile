# make        Release build into build/ (the client is build/vimo)
# make test   warnings as errors; the Release build (as make demo and make
#             install build it), every test, plain and under ASan+UBSan,
#             and each fuzz target once over its kept corpus
# make demo   the client against a local IRC server in this terminal
# make fuzz   each fuzz target for FUZZ_SECONDS (default 60) in build-fuzz/
# make bench  build/vimo beside irssi against a fake server: start-up, idle,
#             flood, memory, PgUp, key echo while the server stalls or stops
#             reading, and over TLS start-up, memory and flood (median of 3
#             runs), then the micro-benchmarks
#             (BENCH_COLS=200 runs both clients 200 columns wide; default 80)
# make install    the client, its manual page and documents into PREFIX
#                 (default /usr/local); DESTDIR=DIR stages them under DIR
# make uninstall  removes exactly the files the last make install wrote
# make package    the Debian package build/vimo_VERSION-1_ARCH.deb
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
BENCH_COLS ?= 80
# The fuzz targets need clang; the other builds keep the default compiler.
FUZZ_CONFIGURE = cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_COMPILER=clang++ -DVIMO_FUZZ=ON -DVIMO_TESTS=OFF -DVIMO_WERROR=ON

.PHONY: all release test test-plain test-sanitize test-fuzz deps demo bench fuzz clean \
	install uninstall package

all: release

release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVIMO_TESTS=OFF >/dev/null
	cmake --build build -j $(JOBS)

deps:
	scripts/install-deps

# CMake's install rules; what went where, DESTDIR included, is kept in
# build/installed-files.txt for make uninstall.
install: release
	DESTDIR="$(DESTDIR)" cmake -DBUILD=build -DPREFIX="$(PREFIX)" -P cmake/install.cmake

uninstall:
	cmake -DBUILD=build -P cmake/uninstall.cmake

package: release
	cd build && cpack -G DEB

test: deps release test-plain test-sanitize test-fuzz

test-plain:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVIMO_WERROR=ON >/dev/null
	cmake --build build-test -j $(JOBS)
	ctest --test-dir build-test --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVIMO_WERROR=ON -DVIMO_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# Each fuzz target once over its kept corpus: the regression cases, no fuzzing.
test-fuzz:
	$(FUZZ_CONFIGURE) >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	ctest --test-dir build-fuzz --output-on-failure -j $(JOBS)

fuzz: deps
	$(FUZZ_CONFIGURE) -DVIMO_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzz_run

bench: deps release
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVIMO_TESTS=OFF -DVIMO_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS) --target bench_hot_paths
	/usr/bin/python3 -B bench/run_bench.py --client build/vimo --micro build-bench/bench/bench_hot_paths --cols $(BENCH_COLS)

demo: deps release
	scripts/demo

clean:
	rm -rf build build-test build-asan build-fuzz
