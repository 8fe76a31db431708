# Front door: the bootstrap script installs what is missing, CMake presets do the rest.
.PHONY: all bootstrap host windows windows-dist windows-installer run update-demo test test-format test-host test-windows test-fuzz test-asan test-tsan fuzz format bench clean

all: host windows

bootstrap:
	@./scripts/bootstrap.sh

host: bootstrap
	cmake --preset host
	cmake --build --preset host

windows: bootstrap
	cmake --preset windows
	cmake --build --preset windows

# The Windows installation folder and its installer. The publisher provides the Windows builds
# of Node.js (a folder with node.exe) and ffmpeg (a folder with ffmpeg.exe, or the exe itself);
# APP is the agent version the installation brings.
WINDOWS_NODE ?=
WINDOWS_FFMPEG ?=
APP ?= demo/agent
WINDOWS_DIST := build/windows/dist
# A Windows installation folder and installer are made only from a build with an update key and
# the version list's address; DEMO=1 allows one without them (scripts/release_settings.sh).
DEMO ?=
export DEMO

windows-dist: windows
	./scripts/release_settings.sh build/windows/CMakeCache.txt
	./scripts/windows_dist.sh --launcher build/windows/bin/launcher.exe --node "$(WINDOWS_NODE)" \
	    --ffmpeg "$(WINDOWS_FFMPEG)" --app "$(APP)" --out "$(WINDOWS_DIST)/Kelvarine Agent"

# The installer carries the version the Windows build was configured with (LAUNCHER_VERSION);
# a demonstration build without update settings (DEMO=1) says so in its name.
windows-installer: windows-dist
	./scripts/windows_installer.sh --dist "$(WINDOWS_DIST)/Kelvarine Agent" --out "$(WINDOWS_DIST)" \
	    --version "$$(sed -n 's/^LAUNCHER_VERSION:STRING=//p' build/windows/CMakeCache.txt)" \
	    $(if $(filter 1,$(DEMO)),--demo)

# The launcher in an installation folder of its own beside the build, with this machine's
# Node.js and the demo agent; it runs in the foreground until Ctrl-C. Only the launcher is built.
run: bootstrap
	cmake --preset host
	cmake --build --preset host --target launcher
	@./scripts/lay_out_run.sh build/run
	@echo "Kelvarine Agent launcher: running from build/run until Ctrl-C; console http://localhost:8090;" \
	  "logs in $${XDG_DATA_HOME:-$$HOME/.local/share}/Kelvarine/logs"
	@./build/run/launcher

# The launcher updating the demo agent from 1.0.0 to 1.0.1, published with a throw-away key on a
# loopback HTTPS server, in a temporary home; its own launcher build is in build/update-demo.
update-demo: bootstrap
	cmake --preset host
	cmake --build --preset host --target klv-release
	@./scripts/update_demo.sh

test-host: host
	ctest --preset host

test-windows: windows
	ctest --preset windows

# Fuzzes every parser of outside input from its seeds, a target per processor at a time: briefly within
# make test (12 s each), for FUZZ_SECONDS each with make fuzz.
FUZZ_SECONDS ?= 600

test-fuzz: bootstrap
	./scripts/fuzz.sh 12

# make fuzz also plays 100,000 random sequences of the update lifecycle (LIFECYCLE_SCENARIOS).
LIFECYCLE_SCENARIOS ?= 100000

fuzz: bootstrap
	./scripts/fuzz.sh $(FUZZ_SECONDS)
	cmake --preset host
	cmake --build --preset host --target unit_tests
	KLV_LIFECYCLE_SCENARIOS=$(LIFECYCLE_SCENARIOS) ./build/host/bin/unit_tests --gtest_filter='LifecycleScenarios.*'

# The host tests under AddressSanitizer and UndefinedBehaviorSanitizer (leaks included), and the
# tests that run tasks side by side under ThreadSanitizer; each in a build of its own, with the
# launcher and its helper programs instrumented too. A finding fails the run. The tests of faults
# from outside (label faults: a minute of flooded output, answers of a GiB) run in the plain
# builds only, where they take a fraction of the time.
test-asan: bootstrap
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

test-tsan: bootstrap
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# The sources as clang-format writes them; make format rewrites those that are not.
test-format: bootstrap
	./scripts/check_format.sh

format: bootstrap
	FIX=1 ./scripts/check_format.sh

test: test-format test-host test-windows test-fuzz test-asan test-tsan

# Measures what the launcher costs at rest on both systems (the Windows build under Wine), the
# agent runtime and the installation of a version against baselines, then what the launcher holds
# through many restarts of its agent; IDLE_SECONDS, QUIT_ROUNDS, BENCH_MIB, BENCH_ROUNDS and
# SOAK_RESTARTS shorten them.
bench: host windows
	./build/host/bin/idle_bench
	./scripts/bench_windows.sh
	./build/host/bin/runtime_bench
	./build/host/bin/install_bench
	./build/host/bin/update_bench
	./build/host/bin/delta_bench
	./build/host/bin/soak_bench

clean:
	rm -rf build
