# Third-party libraries: the system's threads (the worker pool), ICU (Unicode services),
# RE2 (linear-time regular expressions), nlohmann/json (JSON reading and writing),
# tsl::robin_map (header-only open-addressing hash maps of the blockers).
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
find_package(tsl-robin-map REQUIRED)
