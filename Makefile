# The two commands that matter:
#   make run    build Quillo and run it against the stand-in web app (on $DISPLAY, or under Xvfb)
#   make test   build everything and run every test suite (unit, pages, end-to-end)
# Both install what they need on a fresh Debian 12 machine (run as root).

SHELL := /bin/bash
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
RELEASE_BUILD := build/release
# The stand-in web app of test builds listens here, on loopback only.
TEST_WEB_PORT ?= 47443
TEST_ORIGIN := https://127.0.0.1:$(TEST_WEB_PORT)
TEST_CERT_DIR := build/test-cert

DEB_PACKAGES := pkg-config cmake g++ make \
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxi-dev libxtst-dev libxres-dev \
  nlohmann-json3-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev \
  libcurl4-openssl-dev libsodium-dev libarchive-dev minisign \
  xvfb xauth xdotool x11-utils x11-xserver-utils openbox xcompmgr i3lock dbus dbus-x11 libglib2.0-bin bubblewrap xdg-dbus-proxy \
  maim gstreamer1.0-plugins-bad gstreamer1.0-libav notification-daemon \
  openssl ca-certificates chromium fonts-dejavu-core tzdata \
  clang libclang-rt-14-dev

# Another install (a second `make run` or `make test`, the system's own upgrades) may hold the package
# database: wait for it, in seconds, instead of failing.
APT_LOCK_WAIT ?= 1800

.PHONY: deps npm-deps test run bench fuzz clean

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  [ "$$(dpkg-query -W -f='$${db:Status-Status}' $$p 2>/dev/null)" = installed ] || missing="$$missing $$p"; done; \
	command -v node >/dev/null 2>&1 || missing="$$missing nodejs"; \
	command -v npm >/dev/null 2>&1 || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get -o DPkg::Lock::Timeout=$(APT_LOCK_WAIT) update -qq && DEBIAN_FRONTEND=noninteractive \
	    apt-get -o DPkg::Lock::Timeout=$(APT_LOCK_WAIT) install -y --no-install-recommends $$missing; \
	fi

npm-deps: deps
	@if [ -f tests/pages/package-lock.json ]; then \
	  if [ ! -d tests/pages/node_modules ] || [ tests/pages/package-lock.json -nt tests/pages/node_modules/.package-lock.json ]; then \
	    (cd tests/pages && npm ci --no-audit --no-fund); fi; fi

$(TEST_CERT_DIR)/cert.pem:
	@mkdir -p $(TEST_CERT_DIR)
	openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=127.0.0.1" \
	  -addext "subjectAltName=IP:127.0.0.1" \
	  -keyout $(TEST_CERT_DIR)/key.pem -out $(TEST_CERT_DIR)/cert.pem 2>/dev/null

test: deps npm-deps $(TEST_CERT_DIR)/cert.pem
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUILLO_SANITIZE=ON \
	  -DQUILLO_WEB_APP_ORIGIN=$(TEST_ORIGIN) -DQUILLO_TRUSTED_TEST_CERT=$(CURDIR)/$(TEST_CERT_DIR)/cert.pem
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

run: deps $(TEST_CERT_DIR)/cert.pem
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_BUILD_TESTS=OFF \
	  -DQUILLO_WEB_APP_ORIGIN=$(TEST_ORIGIN) -DQUILLO_TRUSTED_TEST_CERT=$(CURDIR)/$(TEST_CERT_DIR)/cert.pem
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target quillo sni-watcher
	tools/run-demo.sh $(RELEASE_BUILD) $(TEST_CERT_DIR) $(TEST_WEB_PORT)

bench: deps $(TEST_CERT_DIR)/cert.pem
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUILLO_BUILD_TESTS=OFF \
	  -DQUILLO_WEB_APP_ORIGIN=$(TEST_ORIGIN) -DQUILLO_TRUSTED_TEST_CERT=$(CURDIR)/$(TEST_CERT_DIR)/cert.pem
	cmake --build build/bench -j $(JOBS)
	bench/run-all.sh build/bench $(TEST_CERT_DIR) $(TEST_WEB_PORT)

# Each fuzz target (tests/fuzz) built with clang's libFuzzer, run for FUZZ_SECONDS from its seed corpus with
# the options of tests/fuzz/NAME.options (max_len: its reader's size cap); new inputs go to
# build/fuzz/corpus/NAME, the seeds stay as they are. FUZZ_TARGETS names the targets to run (default: all).
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS ?= $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DQUILLO_SANITIZE=ON -DQUILLO_FUZZ=ON -DQUILLO_WEB_APP_ORIGIN=$(TEST_ORIGIN)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	@set -e; for name in $(FUZZ_TARGETS); do \
	  options=$$(sed -n 's/^ *\([a-z_]*\) *= *\([^ ]*\) *$$/-\1=\2/p' tests/fuzz/$$name.options); \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s, $$options)"; \
	  $(FUZZ_BUILD)/tests/fuzz/$${name}_fuzz $$options -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $(FUZZ_BUILD)/corpus/$$name tests/fuzz/corpus/$$name; \
	done

clean:
	rm -rf build
