# Results recorded from an earlier build (tools/record-fixtures.R): storage
# and speed work inside the library must leave every bit of them, and of R's
# generator state afterwards, as it was.
test_that("fits repeat the recorded results and generator states bit for bit", {
  cases <- readRDS(test_path("fixtures", "recorded-fits.rds"))
  for (cs in cases) {
    set.seed(cs$seed)
    got <- quiet_fit(.Call(native_routines[[cs$model]], cs$m, cs$words, cs$labels, cs$S, cs$Tn,
                           cs$numIters, cs$updateStep, cs$alpha, cs$beta, cs$gamma,
                           PACKAGE = "velmora"))
    label <- sprintf("%s S=%d T=%d numIters=%d updateStep=%d", cs$model, cs$S, cs$Tn,
                     cs$numIters, cs$updateStep)
    expect_identical(got, cs$result, label = label)
    expect_identical(.Random.seed, cs$seed_after, label = label)
  }
})
