# make        Release build into build/ (the client is build/vimo)
# make test   warnings as errors; every test, plain and under ASan+UBSan
# make demo   the client against a local IRC server in this terminal
JOBS ?= $(shell nproc)

.PHONY: all release test test-plain test-sanitize deps demo bench fuzz clean

all: release

release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVIMO_TESTS=OFF >/dev/null
	cmake --build build -j $(JOBS)

deps:
	scripts/install-deps

test: deps test-plain test-sanitize

test-plain:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVIMO_WERROR=ON >/dev/null
	cmake --build build-test -j $(JOBS)
	ctest --test-dir build-test --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVIMO_WERROR=ON -DVIMO_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

demo: deps release
	scripts/demo

clean:
	rm -rf build build-test build-asan
