# kelm: `make run` builds and starts the program, `make test` runs every test.
JOBS ?= $(shell nproc)

.PHONY: all deps build test run bench format clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	scripts/test-session.sh ctest --preset dev -j $(JOBS)

# Starts the release build; without a display it runs under Xvfb (and says so).
run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target kelm
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec build/release/desktop/kelm $(ARGS); \
	else \
	  echo "make run: no display found; starting kelm under Xvfb, so its window is not visible"; \
	  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/release/desktop/kelm $(ARGS); \
	fi

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@for b in build/release/bench/bench_*; do echo "== $$b"; "$$b" || exit 1; done
	@echo "== web/bench"; cd web && node bench/run.mjs
	@echo "== web/bench/first-paint"; KELM_PROGRAM=$(CURDIR)/build/release/desktop/kelm \
	  KELM_SEED=$(CURDIR)/build/release/desktop/tests/seed/kelm-seed \
	  KELM_FAKE_CLAUDE=$(CURDIR)/build/release/tests/fake-claude/fake-claude \
	  scripts/test-session.sh node web/bench/first-paint.mjs
	@echo "== web/bench/home-window"; KELM_PROGRAM=$(CURDIR)/build/release/desktop/kelm \
	  KELM_SEED=$(CURDIR)/build/release/desktop/tests/seed/kelm-seed \
	  KELM_FAKE_CLAUDE=$(CURDIR)/build/release/tests/fake-claude/fake-claude \
	  scripts/test-session.sh node web/bench/home-window.mjs
	@echo "== web/bench/flood-window"; KELM_PROGRAM=$(CURDIR)/build/release/desktop/kelm \
	  KELM_SEED=$(CURDIR)/build/release/desktop/tests/seed/kelm-seed \
	  KELM_FAKE_CLAUDE=$(CURDIR)/build/release/tests/fake-claude/fake-claude \
	  scripts/test-session.sh node web/bench/flood-window.mjs
	@echo "== web/bench/diff"; cd web && node bench/diff.mjs
	@echo "== web/bench/conversation"; KELM_PROGRAM=$(CURDIR)/build/release/desktop/kelm \
	  KELM_SEED=$(CURDIR)/build/release/desktop/tests/seed/kelm-seed \
	  KELM_FAKE_CLAUDE=$(CURDIR)/build/release/tests/fake-claude/fake-claude \
	  scripts/test-session.sh node web/bench/conversation.mjs
	@echo "== web/bench/window-memory"; KELM_PROGRAM=$(CURDIR)/build/release/desktop/kelm \
	  KELM_SEED=$(CURDIR)/build/release/desktop/tests/seed/kelm-seed \
	  KELM_FAKE_CLAUDE=$(CURDIR)/build/release/tests/fake-claude/fake-claude \
	  KELM_BARE_WINDOW=$(CURDIR)/build/release/bench/yardstick/bare-window \
	  scripts/test-session.sh node web/bench/window-memory.mjs

format:
	find core desktop tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
