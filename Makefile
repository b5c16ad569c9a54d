# Two entry points for a fresh Debian machine: `make demo` and `make test`. Both install what is
# missing, build, and run.

PACKAGES := cmake g++ make pkg-config libgtest-dev libgmock-dev libsqlite3-dev sqlite3 libpcre2-dev \
            libzip-dev zlib1g-dev zip unzip cksfv libtag1-dev lame qt6-base-dev qt6-qpa-plugins \
            fonts-dejavu-core
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: install build test demo databases clean

install:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y --no-install-recommends $$missing; \
	fi

build: install
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	bash examples/demo.sh $(BUILD_DIR)

# Empty site databases for an installation: make databases DIR=/path/of/the/site/database/folder
databases: install
	@test -n "$(DIR)" || { echo "usage: make databases DIR=folder"; exit 2; }
	@mkdir -p "$(DIR)"
	@for database in Tolmar.mdb dupeDB.mdb; do \
	  if [ -e "$(DIR)/$$database" ]; then echo "$(DIR)/$$database exists, left as it is"; \
	  else sqlite3 "$(DIR)/$$database" < platform/schema.sql && echo "made $(DIR)/$$database"; fi; \
	done

clean:
	rm -rf $(BUILD_DIR)
