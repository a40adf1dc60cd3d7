# Tovalex: build, run the demo, test, install.
#
#   make run      builds the program alone and runs the demo job
#   make test     builds everything (the program and the tests) and runs every test
#   make install  builds the program and installs it (stripped) with its manual
#                 pages and examples below $(DESTDIR)$(PREFIX)
BUILD  ?= build
JOBS   ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build program run test install clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The program and the libraries it is made of; no test.
program: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tovalex

# Everything: the program, the tests and their helpers.
build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: program
	@bash scripts/run-demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

clean:
	rm -rf $(BUILD)
