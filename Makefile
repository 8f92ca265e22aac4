# Two commands do everything on a fresh Debian 12 machine: `make run`, `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build run test clean

all: build

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tamsel-quirepad

test: build
	@bash scripts/test $(BUILD)

clean:
	rm -rf $(BUILD)
