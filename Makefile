# Two entry points: `make demo` builds QUARV and runs it on the sample disks;
# `make test` builds everything with AddressSanitizer and UBSan and runs
# every test. Both first make sure the build's tools and libraries are
# there (tools/setup-deps.sh). The program itself is build/release/quarv.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
TESTING := build/test
FUZZING := build/fuzz
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local

.PHONY: all setup demo test fuzz bench install package clean

setup:
	sh tools/setup-deps.sh build

all: setup
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUARV_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

demo: all
	sh examples/demo.sh $(RELEASE)/quarv build/demo

test:
	sh tools/setup-deps.sh test
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DQUARV_SANITIZE=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZING) 30

# The catalogue merges fuzzed for FUZZ_SECONDS (clang and libFuzzer).
fuzz:
	sh tests/fuzz/run.sh $(FUZZING) $(FUZZ_SECONDS)

bench: all
	bash bench/run.sh $(RELEASE)/quarv build/bench

# bin/quarv and share/man/man1/quarv.1 under PREFIX (DESTDIR honoured).
install: all
	cmake --install $(RELEASE) --prefix "$(PREFIX)"

# A Debian package of the same files, in build/release.
package: all
	cd $(RELEASE) && cpack -G DEB

clean:
	rm -rf build
