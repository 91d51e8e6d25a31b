# A two-layer tree for the test of scripts/check_layers.py.
orvik_layer(fixture_low
  HOLDS low/*
  EXCEPT low/stray.h)
orvik_layer(fixture_high
  HOLDS high/*
  BATCH 2)
