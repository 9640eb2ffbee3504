# Lovo: make run | make test | make bench | make fuzz | make install [PREFIX=/usr/local] [DESTDIR=...] | make uninstall
JOBS    ?= $(shell nproc)
CMAKE   := cmake -G Ninja -Wno-dev
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps run build-release test build-test build-plain bench fuzz clean install uninstall

all: build-release

deps:
	@scripts/install-deps

build-release: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLOVO_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

# make run ARGS="a.plovo b.opml" opens those files (relative to this folder).
run: build-release
	@exec build/release/app/Lovo $(ARGS)

build-test: deps
	@$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	  -DLOVO_SANITIZE=ON -DLOVO_TESTS=ON -DLOVO_PLAIN_LOVO="$(CURDIR)/build/plain/app/Lovo" >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@$(MAKE) --no-print-directory build-plain

# Lovo alone without sanitizers, for the scenario of a real crash (a sanitizer
# build reports crashes its own way): unoptimised, the cheapest to compile.
build-plain: deps
	@$(CMAKE) -S . -B build/plain -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0" -DLOVO_TESTS=OFF >/dev/null
	@cmake --build build/plain -j $(JOBS) --target Lovo

test: build-test
	@cd build/asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: deps
	@$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DLOVO_TESTS=OFF -DLOVO_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target benchmarks
	@for b in build/bench/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; $$b || exit 1; done

# The fuzz targets alone (and the model they read into), with clang and its fuzzer runtime.
fuzz: deps
	@scripts/install-deps --fuzz
	@CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOVO_TESTS=OFF -DLOVO_FUZZ=ON \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@echo "Fuzz targets are in build/fuzz/fuzz/ (run one with a corpus folder, e.g. -max_total_time=60)."

PREFIX ?= /usr/local

install: build-release
	@DESTDIR="$(DESTDIR)" scripts/lovo-install install build/release "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" scripts/lovo-install uninstall build/release "$(PREFIX)"

clean:
	rm -rf build
