# Read by ctest after the discovered tests: the tests that take longest get a
# higher cost, so that a parallel run starts them first instead of ending on
# them while the other processors wait (ctest's own measurements of earlier
# runs, in Testing/Temporary/CTestCostData.txt, take over once there are some).
# Each line: a pattern of test names, then the cost (only the order counts:
# about the seconds each took on a busy two-core machine).
set(ruvix_test_costs
  "^Grain\\."                        200
  "^SyncMeasurement\\."              150
  "^Sources/Sync\\."                 100
  "^HostileJobs\\."                   60
  "^Discs/DiscConversion\\."          60
  "^CommandLineJobs\\."               50
  "^EncodeFiles\\."                   50
  "^ParallelJobs\\."                  50
  "^(FramePacing|DiscErrors)\\."      40
  "^(StoppingTools|WindowSignals)\\." 30)
foreach(list IN ITEMS ruvix_unit_tests_TESTS ruvix_e2e_tests_TESTS ruvix_gui_tests_TESTS)
  foreach(test IN LISTS ${list})
    set(rest ${ruvix_test_costs})
    while(rest)
      list(POP_FRONT rest pattern cost)
      if(test MATCHES "${pattern}")
        set_tests_properties("${test}" PROPERTIES COST ${cost})
        break()
      endif()
    endwhile()
  endforeach()
endforeach()
