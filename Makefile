# A plain `make` builds the program, build/release/quarv. `make demo`
# builds it and runs it on the sample disks; `make test` builds everything
# with AddressSanitizer and UBSan and runs every test, checks the source's
# format and builds a clang Release with warnings as errors. Each first
# makes sure the build's tools and libraries are there
# (tools/setup-deps.sh).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
TESTING := build/test
CLANG := build/clang
FUZZING := build/fuzz
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local
FORMATTED := src tests bench

.PHONY: all setup demo test check-format clang fuzz bench install package clean

all: setup
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUARV_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

setup:
	sh tools/setup-deps.sh build

demo: all
	sh examples/demo.sh $(RELEASE)/quarv build/demo

test:
	sh tools/setup-deps.sh test
	@$(MAKE) --no-print-directory check-format
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DQUARV_SANITIZE=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZING) 30
	@$(MAKE) --no-print-directory clang

# The C++ sources as the committed .clang-format writes them.
check-format:
	@if command -v clang-format >/dev/null 2>&1; then \
	  find $(FORMATTED) -name '*.cpp' -o -name '*.hpp' | sort | xargs clang-format --dry-run -Werror && \
	  echo "Format: every source as .clang-format writes it"; \
	else \
	  echo "clang-format is not installed: the format check is skipped"; \
	fi

# The program built by clang, Release, warnings as errors.
clang:
	@if command -v clang++ >/dev/null 2>&1; then \
	  cmake -S . -B $(CLANG) -DCMAKE_BUILD_TYPE=Release -DQUARV_TESTS=OFF \
	    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror && \
	  cmake --build $(CLANG) -j $(JOBS); \
	else \
	  echo "clang++ is not installed: the clang build is skipped"; \
	fi

# The catalogue merges fuzzed for FUZZ_SECONDS (clang and libFuzzer).
fuzz:
	sh tests/fuzz/run.sh $(FUZZING) $(FUZZ_SECONDS)

# The benchmark, with a second build that tells its record sort's work.
bench: all
	cmake -S . -B build/sortwork -DCMAKE_BUILD_TYPE=Release -DQUARV_TESTS=OFF -DQUARV_SORT_WORK=ON
	cmake --build build/sortwork -j $(JOBS) --target quarv
	bash bench/run.sh $(RELEASE)/quarv build/bench build/sortwork/quarv

# bin/quarv, share/man/man1/quarv.1.gz and share/doc/quarv (copyright,
# changelog.gz) under PREFIX (DESTDIR honoured).
install: all
	cmake --install $(RELEASE) --prefix "$(PREFIX)"

# A Debian package of the same files, in build/release.
package: all
	cd $(RELEASE) && cpack -G DEB

clean:
	rm -rf build
