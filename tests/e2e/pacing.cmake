# The pace of sending against ngircd with its flood throttle on and against
# the fake server's flood limit. The paste of 50 lines takes about 95
# seconds at the pace and runs beside the others.
if(TARGET vimo)
  vimo_e2e_test(e2e_pacing_paste test_pacing.Pacing.test_50_pasted_lines_reach_ngircd_whole_and_in_order)
  vimo_e2e_test(e2e_pacing test_pacing.Pacing.test_a_ctcp_flood_from_five_clones_of_ngircd
    test_pacing.Pacing.test_a_paste_against_a_flood_limit_like_hybrid_and_solanum
    test_pacing.Pacing.test_a_netsplit_rejoining_200_users_costs_at_most_two_names)
endif()
