# The control frame benchmark shares its scene with the test that checks its
# two frames draw the same calls (tests/Lumo/support/ControlFrameScene.h).
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
