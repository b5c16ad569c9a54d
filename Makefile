# Two entry points for a fresh Debian machine: `make demo` and `make test`. Both install the packages
# that are missing (`make deps`), build, and run. `make install DIR=<script folder>` lays out a site's
# script folder from a release build.

PACKAGES := cmake g++ make pkg-config libgtest-dev libgmock-dev libsqlite3-dev sqlite3 libpcre2-dev \
            libzip-dev zlib1g-dev zip unzip cksfv libtag1-dev lame eggdrop ngircd qt6-base-dev \
            qt6-qpa-plugins fonts-dejavu-core xvfb openbox \
            libdeflate-dev rhash hyperfine time
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)

.PHONY: deps install build test demo databases clean

# Another installer (unattended upgrades, a second make) may hold the package lock: apt waits up to
# APT_LOCK_WAIT seconds for it, and a step that still fails is tried again APT_TRIES times in all,
# APT_RETRY_PAUSE seconds apart, before the install gives up.
APT_LOCK_WAIT ?= 120
APT_TRIES ?= 5
APT_RETRY_PAUSE ?= 15

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  apt="$$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$(APT_LOCK_WAIT)"; \
	  step() { \
	    try=1; \
	    until "$$@"; do \
	      [ $$try -lt $(APT_TRIES) ] || { echo "package step failed $$try times: $$*"; return 1; }; \
	      echo "package step failed (is another installer running?), trying again in $(APT_RETRY_PAUSE) s"; \
	      sleep $(APT_RETRY_PAUSE); try=$$((try + 1)); \
	    done; \
	  }; \
	  step $$apt update -qq && step $$apt install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	bash examples/demo.sh $(BUILD_DIR)

# The demo test's expected copy (tests/expected/demo_site.txt) written anew from this build's site
# life. Only on purpose: the new copy goes in the same commit as the change that explains it.
.PHONY: demo-expected
demo-expected: build
	bash tests/demo_site_test.sh $(BUILD_DIR) tests/expected/demo_site.txt --update

# Empty site databases for an installation: make databases DIR=/path/of/the/site/database/folder
databases: deps
	@test -n "$(DIR)" || { echo "usage: make databases DIR=folder"; exit 2; }
	@mkdir -p "$(DIR)"
	@for database in Tolmar.mdb dupeDB.mdb; do \
	  if [ -e "$(DIR)/$$database" ]; then echo "$(DIR)/$$database exists, left as it is"; \
	  else sqlite3 "$(DIR)/$$database" < platform/schema.sql > /dev/null && echo "made $(DIR)/$$database"; fi; \
	done

# A working script folder: make install DIR=/path/of/the/script/folder (see tools/install_site.sh).
# A second install replaces the programs and keeps the INI files, links and databases that are there.
install: deps
	@test -n "$(DIR)" || { echo "usage: make install DIR=script-folder"; exit 2; }
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target Brenvik Tolmar Corvek Pelvane Sundrel Mirrat Ardwyn \
	  site_media_reader new_site_files
	bash tools/install_site.sh $(RELEASE_DIR) "$(DIR)"
	@$(MAKE) --no-print-directory databases DIR="$(DIR)"

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(FUZZ_BUILD_DIR) $(SANITIZE_BUILD_DIR)

# Fuzz targets for the parsers that read outside input (fuzz/): built with clang, libFuzzer,
# AddressSanitizer and UBSan in FUZZ_BUILD_DIR, apart from the programs' build, then each run for
# FUZZ_SECONDS from its seed corpus in fuzz/corpus/. Not part of make test: make fuzz [FUZZ_SECONDS=60]
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: fuzz
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	cmake -S fuzz -B $(FUZZ_BUILD_DIR) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# Every test with the programs and tests built with AddressSanitizer and UBSan (-DSANITIZE=ON, which
# links the event programs dynamically: the sanitizers' runtime cannot run in a static program), in
# SANITIZE_BUILD_DIR. A sanitizer report stops the run that met it and fails its test. Not part of
# make test: make sanitize
SANITIZE_BUILD_DIR ?= build-sanitize
SANITIZE_ENV := UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: sanitize
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DSANITIZE=ON
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	env $(SANITIZE_ENV) ctest --test-dir $(SANITIZE_BUILD_DIR) --output-on-failure -j $(JOBS)
