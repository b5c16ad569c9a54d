# Two entry points for a fresh Debian machine: `make demo` and `make test`. Both install what is
# missing, build, and run.

PACKAGES := cmake g++ make pkg-config libgtest-dev libgmock-dev libsqlite3-dev sqlite3 libpcre2-dev \
            libzip-dev zlib1g-dev zip unzip cksfv
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: install build test demo clean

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

clean:
	rm -rf $(BUILD_DIR)
