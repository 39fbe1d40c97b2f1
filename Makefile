# Two entry points: `make demo` builds QUARV and runs it on the sample disks;
# `make test` builds everything with AddressSanitizer and UBSan and runs
# every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
TESTING := build/test

.PHONY: all demo test bench clean

all:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUARV_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

demo: all
	sh examples/demo.sh $(RELEASE)/quarv build/demo

test:
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DQUARV_SANITIZE=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS)

bench: all
	bash bench/run.sh $(RELEASE)/quarv build/bench

clean:
	rm -rf build
