# The set-up commands for a fresh Debian machine. Each installs the packages it uses that are missing
# (tools/install_packages.sh: nothing a package brings along is left started or enabled at boot), then
# builds what it uses and no more:
#   make install DIR=<script folder>  the programs and the wizard, in release mode, laid out in a
#                                     site's script folder with its databases (on the site's server)
#   make databases DIR=<folder>       empty site databases
#   make demo                         the six event programs, then a sample site's life through them
#   make test                         everything, then every test
#   make deps                         every group's packages, nothing built
#   make sanitize, make fuzz          the tests, resp. the fuzz targets, with the sanitizers (below)
# `make packages` lists what each of them installs.

# The six event programs and the ZIP and MP3 reader: to build them, and zip, which Brenvik starts to
# add the site NFO to a ZIP release.
PROGRAM_PACKAGES := cmake g++ make pkg-config libsqlite3-dev libpcre2-dev libzip-dev zlib1g-dev \
                    libtag1-dev libdeflate-dev zip
# Ardwyn, the wizard: Qt to build it, Qt's VNC platform and a font to show it on a server without a
# screen.
WIZARD_PACKAGES := qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
# make databases: the databases made from platform/schema.sql.
DATABASE_PACKAGES := sqlite3
# The demo's uploads: RAR volumes checked by an SFV made by cksfv, MP3 files made by lame; the
# databases made and shown with sqlite3.
DEMO_PACKAGES := cksfv lame sqlite3
# Only the tests: GoogleTest; the demo's tools and unzip for their uploads; the IRC server and the
# bot (the tests start both on ports of their own); an X server and a window manager for the wizard's
# dialogs; bench/run.sh's timers, the CRC program it compares with, and valgrind, whose callgrind
# counts the instructions of NUKE and UNNUKE; strace, which kills the programs at each of their calls
# in the kill sweeps.
TEST_PACKAGES := libgtest-dev libgmock-dev cksfv lame sqlite3 unzip ngircd eggdrop xvfb openbox \
                 hyperfine time rhash valgrind strace
# make test, make deps and make sanitize: every group.
EVERY_PACKAGE := $(sort $(PROGRAM_PACKAGES) $(WIZARD_PACKAGES) $(DATABASE_PACKAGES) $(DEMO_PACKAGES) $(TEST_PACKAGES))

INSTALL_PACKAGES := bash tools/install_packages.sh
INSTALL_TARGETS := Brenvik Tolmar Corvek Pelvane Sundrel Mirrat Ardwyn site_media_reader new_site_files
DEMO_TARGETS := Brenvik Tolmar Corvek Pelvane Sundrel Mirrat site_media_reader new_site_files
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)

.PHONY: deps packages install build test demo demo-programs databases clean

# Another installer (unattended upgrades, a second make) may hold the package lock: apt waits up to
# APT_LOCK_WAIT seconds for it, and a step that still fails is tried again APT_TRIES times in all,
# APT_RETRY_PAUSE seconds apart, before the install gives up.
APT_LOCK_WAIT ?= 120
APT_TRIES ?= 5
APT_RETRY_PAUSE ?= 15
export APT_LOCK_WAIT APT_TRIES APT_RETRY_PAUSE

deps:
	@$(INSTALL_PACKAGES) $(EVERY_PACKAGE)

# What each set-up command installs (those missing of them), and builds.
packages:
	@echo "make install:   $(PROGRAM_PACKAGES) $(WIZARD_PACKAGES) $(DATABASE_PACKAGES)"
	@echo "                builds $(INSTALL_TARGETS) (release, no tests)"
	@echo "make databases: $(DATABASE_PACKAGES)"
	@echo "make demo:      $(PROGRAM_PACKAGES) $(DEMO_PACKAGES)"
	@echo "                builds $(DEMO_TARGETS)"
	@echo "make test:      $(EVERY_PACKAGE)"
	@echo "                builds everything, tests included"
	@echo "make deps:      $(EVERY_PACKAGE)"
	@echo "                builds nothing"
	@echo "make sanitize:  $(EVERY_PACKAGE)"
	@echo "                builds everything, tests included, with AddressSanitizer and UBSan in $(SANITIZE_BUILD_DIR)/, and runs every test"
	@echo "make fuzz:      $(PROGRAM_PACKAGES) $(FUZZ_PACKAGES)"
	@echo "                builds the fuzz targets with clang in $(FUZZ_BUILD_DIR)/, and runs each for $(FUZZ_SECONDS) s"

# The tests' build stops at a compiler warning of ours (SITE_WARNINGS_AS_ERRORS).
build:
	@$(INSTALL_PACKAGES) $(EVERY_PACKAGE)
	cmake -S . -B $(BUILD_DIR) -DSITE_WIZARD=ON -DSITE_TESTS=ON -DSITE_WARNINGS_AS_ERRORS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The demo's programs, in BUILD_DIR beside what make test builds there. A new build folder is set up
# without the wizard and the tests, whose packages the demo does not install; one set up before keeps
# its settings (the demo builds only its programs whatever the folder holds).
DEMO_CONFIGURE = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DSITE_WIZARD=OFF -DSITE_TESTS=OFF)
demo-programs:
	@$(INSTALL_PACKAGES) $(PROGRAM_PACKAGES) $(DEMO_PACKAGES)
	cmake -S . -B $(BUILD_DIR) $(DEMO_CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)

demo: demo-programs
	bash examples/demo.sh $(BUILD_DIR)

# The demo test's expected copy (tests/expected/demo_site.txt) written anew from this build's site
# life. Only on purpose: the new copy goes in the same commit as the change that explains it.
.PHONY: demo-expected
demo-expected: demo-programs
	bash tests/demo_site_test.sh $(BUILD_DIR) tests/expected/demo_site.txt --update

# Empty site databases for an installation: make databases DIR=/path/of/the/site/database/folder
databases:
	@test -n "$(DIR)" || { echo "usage: make databases DIR=folder"; exit 2; }
	@$(INSTALL_PACKAGES) $(DATABASE_PACKAGES)
	@mkdir -p "$(DIR)"
	@for database in Tolmar.mdb dupeDB.mdb; do \
	  if [ -e "$(DIR)/$$database" ]; then echo "$(DIR)/$$database exists, left as it is"; \
	  else sqlite3 "$(DIR)/$$database" < platform/schema.sql > /dev/null && echo "made $(DIR)/$$database"; fi; \
	done

# A working script folder: make install DIR=/path/of/the/script/folder (see tools/install_site.sh).
# A second install replaces the programs and keeps the INI files, links and databases that are there.
install:
	@test -n "$(DIR)" || { echo "usage: make install DIR=script-folder"; exit 2; }
	@$(INSTALL_PACKAGES) $(PROGRAM_PACKAGES) $(WIZARD_PACKAGES)
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DSITE_WIZARD=ON -DSITE_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(INSTALL_TARGETS)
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
	@$(INSTALL_PACKAGES) $(PROGRAM_PACKAGES) $(FUZZ_PACKAGES)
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
sanitize:
	@$(INSTALL_PACKAGES) $(EVERY_PACKAGE)
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DSANITIZE=ON -DSITE_WIZARD=ON -DSITE_TESTS=ON
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	env $(SANITIZE_ENV) ctest --test-dir $(SANITIZE_BUILD_DIR) --output-on-failure -j $(JOBS)
