# A thin front over the CMake presets. `make demo` and `make test` do all the
# set-up on a fresh machine (the Debian packages are installed when run as
# root; otherwise the apt-get line is printed).

# The font packages give the text fallback a face for each script the
# examples use: CJK (droid), Devanagari (lohit), Thai (tlwg), Hangul (nanum);
# DejaVu has Arabic and Hebrew. DejaVu's extra faces (light, condensed) are
# the families with weights between the styles that the face tests use.
# qpdf's library reads and writes the PDFs that stamp takes; the tests check
# them with qpdf and poppler's tools.
DEPS := cmake ninja-build g++ pkg-config python3 libfreetype-dev libfontconfig-dev libpng-dev \
        libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev \
        fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra \
        libharfbuzz-dev libfribidi-dev libicu-dev \
        fonts-droid-fallback fonts-lohit-deva fonts-tlwg-loma-ttf fonts-nanum \
        scdoc groff-base dpkg-dev \
        libqpdf-dev zlib1g-dev qpdf poppler-utils
# The print filter links libcups; the print tests run a private cupsd with
# the system's filters (pdftopdf, imagetopdf and the rasterisers come with
# cups-filters, which cups brings) and print with lp; what a PostScript
# printer receives is read back with ghostscript.
DEPS += libcups2-dev cups cups-client cups-filters ghostscript
# wmark-job serve's web server. Its page, and the print system's own web
# page where the print tests set a queue's default watermark, are tested in
# Debian's headless chromium, driven by chromedriver through python3-selenium.
DEPS += libcpp-httplib-dev chromium chromium-driver python3-selenium

# The record fuzzer: clang and its fuzzing runtime.
FUZZ_DEPS := clang-14 libclang-rt-14-dev
FUZZ_SECONDS ?= 60

# CI builds with warnings as errors, and once more with the sanitizers.
ifeq ($(CI),true)
PRESET := ci
else
PRESET := default
endif

BUILD := build/$(PRESET)

.PHONY: all deps configure build demo package test test-sanitize test-tsan fuzz windows clean

all: build

deps:
	@scripts/install-deps.sh $(DEPS)

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

demo: build
	@scripts/demo.sh $(BUILD)

# The Debian package, $(BUILD)/wmark_<version>_<arch>.deb (cmake/package.cmake).
package: build
	cmake --build --preset $(PRESET) --target package

# Every test: the portable suites (the installed tree and the Debian package
# among them), then wmark.exe under Wine (the windows script installs
# mingw-w64 and Wine when they are missing), and in CI the portable suites
# once more under the sanitizers, the tests that start threads under the
# thread sanitizer, and the fuzzer for a minute. CI also
# installs the Debian package on its fresh machine and uses it.
test: build
	ctest --preset $(PRESET) -j2 --label-exclude windows
	scripts/windows-tests.sh $(PRESET)
ifeq ($(CI),true)
	$(MAKE) package
	scripts/install-package.sh $(BUILD)
	$(MAKE) test-sanitize
	$(MAKE) test-tsan
	$(MAKE) fuzz
endif

test-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize -j2 --label-exclude windows

# The helper threads' batches, the tiled patterns and a few whole wmark
# processes under ThreadSanitizer (tests/CMakeLists.txt names them).
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan --target wmark_tests
	ctest --preset tsan -j2

fuzz:
	@scripts/install-deps.sh $(DEPS) $(FUZZ_DEPS)
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz.sh $(FUZZ_SECONDS)

windows:
	scripts/windows-tests.sh $(PRESET)

clean:
	rm -rf build out
