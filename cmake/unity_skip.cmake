# Sources left out of the unity batches (see torvane_compile_fast): each
# compiles as its own translation unit. A file joins this list when it cannot
# share a batch: a file-local name or a macro that clashes with a neighbour's.
set(TORVANE_UNITY_SKIP
  app/run_app.cpp
  collision/tests/instance_test.cpp
  collision/tests/item_test.cpp
  collision/tests/orientation_test.cpp
  collision/tests/original_shape_test.cpp
  collision/tests/problem_test.cpp
  collision/tests/shape_modification_test.cpp
  core/post/post_validate.cpp
  core/tests/machine/machine_store_test.cpp
  core/tests/post/post_template_test.cpp
  core/tests/stock/costs_test.cpp
  geometry/block.cpp
  geometry/join.cpp
  geometry/tests/block_test.cpp
  geometry/tests/feature_check_test.cpp
  geometry/tests/field_checks_test.cpp
  geometry/tests/heal_test.cpp
  geometry/tests/json_placement_test.cpp
  geometry/tests/json_pline_test.cpp
  geometry/tests/part_test.cpp
  io/dxf_read.cpp
  io/dxf_text.cpp
  io/svg_style.cpp
  io/svg_tree.cpp
  io/tests/dxf_read_test.cpp
  io/tests/export_svg_test.cpp
  io/tests/finish_import_test.cpp
  io/tests/svg_read_test.cpp
  kernel/offset.cpp
  kernel/tests/offset_test.cpp
  kernel/tests/pline_test.cpp
  nest/place/place.cpp
  nest/problem/nfp.cpp
  nest/race/race.cpp
  nest/tests/place/sequence_test.cpp
  post/gcode_motion.cpp
  post/tests/gcode_emit_check_test.cpp
  post/tests/gcode_motion_test.cpp
  shell/assets.cpp
  shell/developer_tools.cpp
  shell/page_server.cpp
  shell/shell.cpp
  tools/torvane-dev/nest_nfp_cmd.cpp
  tools/torvane-dev/nest_ring_point_cmd.cpp
  tools/torvane-dev/offset_cmd.cpp
  tools/torvane-dev/side_offset_cmd.cpp
)

# Files that call the window toolkit and the web view stay in objects of their
# own, so that a program using the rest of the shell (the page server, the
# answers) does not pull them in and load those libraries at every start.
list(APPEND TORVANE_UNITY_SKIP
  shell/dialogs.cpp
  shell/drops.cpp
  shell/printing.cpp
  shell/window.cpp
)
