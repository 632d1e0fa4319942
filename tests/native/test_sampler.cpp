// The sampler's storage, without R: a small fit's count tables equal a
// recount from its packed cells, the estimates are distributions, the draw
// follows its search rule, and the generator is asked for exactly the draws
// a fit uses.
#include <cmath>
#include <cstdint>
#include <vector>

#include "../../src/jst.h"
#include "../../src/jst_reversed.h"
#include "check.h"

namespace {

// A fixed-seed generator standing in for R's, counting its draws.
struct TestGenerator {
  std::uint64_t state = 88172645463325252ULL;
  std::size_t draws = 0;
  int sweeps = 0;
  int stop_before = 0;  // interrupt before this sweep (0: never)
};

void test_uniforms(void* context, double* out, std::size_t n) {
  TestGenerator& g = *static_cast<TestGenerator*>(context);
  for (std::size_t i = 0; i < n; ++i) {
    g.state ^= g.state << 13;
    g.state ^= g.state >> 7;
    g.state ^= g.state << 17;
    out[i] = (static_cast<double>(g.state >> 11) + 0.5) / 9007199254740992.0;
  }
  g.draws += n;
}

bool test_interrupted(void* context) {
  const TestGenerator& g = *static_cast<TestGenerator*>(context);
  return g.stop_before > 0 && g.sweeps + 1 == g.stop_before;
}

void test_sweep_done(void* context) { ++static_cast<TestGenerator*>(context)->sweeps; }

SamplerHost host_of(TestGenerator& g) {
  SamplerHost host;
  host.context = &g;
  host.uniforms = &test_uniforms;
  host.interrupted = &test_interrupted;
  host.sweep_done = &test_sweep_done;
  return host;
}

// 7 documents x 9 words in compressed-column form, 28 tokens; document 6 is
// empty and document 1 holds fractional counts (2.5 gives two tokens, 0.5 none).
struct Corpus {
  std::vector<int> colPtr = {0, 3, 5, 6, 9, 10, 12, 14, 15, 17};
  std::vector<int> rowIdx = {0, 2, 4, 1, 3, 0, 0, 2, 5, 3, 1, 4, 0, 2, 4, 1, 3};
  std::vector<double> values = {3, 1, 2, 2.5, 1, 4, 1, 2, 1, 3, 0.5, 1, 2, 1, 2, 1, 1};
  DocTermMatrix view() const {
    DocTermMatrix m;
    m.rows = 7;
    m.cols = 9;
    m.colPtr = colPtr.data();
    m.rowIdx = rowIdx.data();
    m.values = values.data();
    m.nnz = static_cast<long long>(values.size());
    return m;
  }
};

// The counts implied by the packed cells, walking the corpus again.
template <class Model>
void check_recount(const Model& m, const DocTermMatrix& dtm, bool reversed) {
  const int K = m.numCells, T = m.numTopics;
  std::vector<int> nd(m.numDocs, 0), own(static_cast<std::size_t>(m.numDocs) * m.docs.width, 0);
  std::vector<int> ndlz(static_cast<std::size_t>(m.numDocs) * K, 0), nlz(K, 0);
  std::vector<int> nlzw(static_cast<std::size_t>(m.vocabSize) * K, 0);
  std::size_t t = 0;
  walk_corpus(dtm, [](int) {}, [&](int, int d, int w, int k) {
    for (int j = 0; j < k; ++j, ++t) {
      const int c = m.cell[t];
      CHECK(c >= 0 && c < K);
      ++nd[d];
      ++own[static_cast<std::size_t>(d) * m.docs.width + (reversed ? c % T : c / T)];
      ++ndlz[static_cast<std::size_t>(d) * K + c];
      ++nlz[c];
      ++nlzw[static_cast<std::size_t>(w) * K + c];
    }
  });
  CHECK_EQ(t, m.numTokens);
  for (int d = 0; d < m.numDocs; ++d) {
    const int* r = m.docs.record(d);
    CHECK_EQ(r[K], nd[d]);
    for (int c = 0; c < K; ++c) CHECK_EQ(r[c], ndlz[static_cast<std::size_t>(d) * K + c]);
    for (int i = 0; i < m.docs.width; ++i)
      CHECK_EQ(r[K + 1 + i], own[static_cast<std::size_t>(d) * m.docs.width + i]);
  }
  for (int c = 0; c < K; ++c) CHECK_EQ(m.words.nlz[c], nlz[c]);
  for (std::size_t i = 0; i < nlzw.size(); ++i) CHECK_EQ(m.words.nlzw[i], nlzw[i]);
}

template <class Model>
void setup(Model& m, const DocTermMatrix& dtm, int S, int T, int numIters, int updateStep) {
  m.numSentiments = S;
  m.numTopics = T;
  m.numIters = numIters;
  m.updateStep = updateStep;
  m.dtm = &dtm;
}

const int kLexWords[] = {0, 5, 0};
const int kLexLabels[] = {1, 0, 2};  // the second pair for word 0 is dropped

// Estimates in flat arrays, with the leaf pointers the model writes through.
struct Leaves {
  std::vector<std::vector<double>> data;
  std::vector<double*> ptr;
  Leaves(int n, std::size_t length) : data(n, std::vector<double>(length, -1.0)), ptr(n) {
    for (int i = 0; i < n; ++i) ptr[i] = data[i].data();
  }
};

}  // namespace

TEST(jst_tables_equal_a_recount_from_the_packed_cells) {
  Corpus corpus;
  const DocTermMatrix dtm = corpus.view();
  for (int T : {1, 3, 6}) {
    TestGenerator g;
    const SamplerHost host = host_of(g);
    modeljst m;
    setup(m, dtm, 3, T, 12, 2);
    m.init(kLexWords, 3, kLexLabels, host);
    CHECK_EQ(m.numTokens, 28u);
    CHECK_EQ(m.docLength[1], 4);  // 2.5 + 0.5 + 1, truncated once per row
    // the tokens of lexicon words 0 (3 + 1 + 2) and 5 (0 + 1) draw only their topic
    CHECK_EQ(g.draws, 2 * 28u - 6 - 1);
    check_recount(m, dtm, false);
    for (int t = 0; t < 3; ++t) CHECK_EQ(m.cell[t] / T, 1);
    const std::size_t before = g.draws;
    CHECK_EQ(m.estimate(host), 0);
    CHECK_EQ(g.sweeps, 11);
    CHECK_EQ(g.draws - before, 11 * 28u);  // one draw per token and sweep
    check_recount(m, dtm, false);
    CHECK(reinterpret_cast<std::uintptr_t>(m.docs.record(1)) % 64 == 0);

    Leaves pi(7, 3), theta(3 * T, 7), phi(3 * T, 9), scores(3 * T, 9);
    m.compute_pi_dl(pi.ptr.data());
    m.compute_theta_lzd(theta.ptr.data());
    m.compute_phi_lzw(phi.ptr.data());
    m.termScores(phi.ptr.data(), scores.ptr.data());
    for (int d = 0; d < 7; ++d) CHECK_NEAR(pi.data[d][0] + pi.data[d][1] + pi.data[d][2], 1.0, 1e-12);
    CHECK_NEAR(pi.data[6][0], 1.0 / 3, 1e-12);  // the empty document keeps its prior mean
    for (int c = 0; c < 3 * T; ++c) {
      double s = 0.0;
      for (int w = 0; w < 9; ++w) s += phi.data[c][w];
      CHECK_NEAR(s, 1.0, 1e-12);
    }
    for (int l = 0; l < 3; ++l)
      for (int d = 0; d < 7; ++d) {
        double s = 0.0;
        for (int z = 0; z < T; ++z) s += theta.data[l * T + z][d];
        CHECK_NEAR(s, 1.0, 1e-9);
      }
  }
}

TEST(reversed_tables_equal_a_recount_from_the_packed_cells) {
  Corpus corpus;
  const DocTermMatrix dtm = corpus.view();
  for (int S : {1, 2, 4}) {
    TestGenerator g;
    const SamplerHost host = host_of(g);
    modeljstrev m;
    setup(m, dtm, S, 5, 9, 3);
    m.init(kLexWords, S >= 2 ? 2 : 0, kLexLabels, host);
    check_recount(m, dtm, true);
    CHECK_EQ(m.estimate(host), 0);
    CHECK_EQ(g.sweeps, 9);
    check_recount(m, dtm, true);
    for (int z = 0; z < 5; ++z)
      for (int l = 0; l < S; ++l) CHECK_EQ(m.gamma_lz[l * 5 + z], m.gamma_zl[z * S + l]);

    Leaves pi(5 * 7, S), theta(5, 7), phi(5 * S, 9), scores(5 * S, 9);
    m.compute_pi_zdl(pi.ptr.data());
    m.compute_theta_zd(theta.ptr.data());
    m.compute_phi_zlw(phi.ptr.data());
    m.termScores(phi.ptr.data(), scores.ptr.data());
    for (int z = 0; z < 5; ++z)
      for (int d = 0; d < 7; ++d) {
        double s = 0.0;
        for (int l = 0; l < S; ++l) s += pi.data[z * 7 + d][l];
        CHECK_NEAR(s, 1.0, 1e-9);
      }
    for (int d = 0; d < 7; ++d) {
      double s = 0.0;
      for (int z = 0; z < 5; ++z) s += theta.data[z][d];
      CHECK_NEAR(s, 1.0, 1e-12);
    }
    if (S == 1)
      for (int w = 0; w < 9; ++w) CHECK_EQ(scores.data[0][w], 0.0);
  }
}

TEST(an_interrupt_stops_before_its_sweep_and_leaves_the_tables_consistent) {
  Corpus corpus;
  const DocTermMatrix dtm = corpus.view();
  TestGenerator g;
  g.stop_before = 4;
  const SamplerHost host = host_of(g);
  modeljst m;
  setup(m, dtm, 2, 2, 10, 1);
  m.init(kLexWords, 3, kLexLabels, host);
  CHECK_EQ(m.estimate(host), 4);
  CHECK_EQ(g.sweeps, 3);
  check_recount(m, dtm, false);
}

TEST(the_draw_takes_the_first_running_sum_above_the_cut) {
  // weights 1, 0, 2, 1: running sums 1, 1, 3, 4
  double p[] = {1, 0, 2, 1};
  CHECK_EQ(pick_cell(p, 4, 0.25), 2);  // cut 1.0: cells 0 and 1 end exactly on it
  double q[] = {1, 0, 2, 1};
  CHECK_EQ(pick_cell(q, 4, 0.2), 0);
  double nan_total[] = {1, NAN, 2, 1, 0, 3};
  CHECK_EQ(pick_cell(nan_total, 6, 0.5), 5);
  double zeros[] = {0, 0, 0, 0, 0, 0, 0};
  CHECK_EQ(pick_cell(zeros, 7, 0.5), 6);
  double one[] = {0.3};
  CHECK_EQ(pick_cell(one, 1, 0.9), 0);
}

TEST(the_cell_search_takes_the_first_sum_above_the_cut_across_chunks_of_64) {
  // sums with steps of zero (ties at the cut), a NaN and a decrease, K past 64 and 128
  TestGenerator g;
  for (int K : {1, 3, 4, 5, 63, 64, 65, 130, 200}) {
    std::vector<double> p(K);
    double u[1];
    for (int trial = 0; trial < 50; ++trial) {
      double total = 0.0;
      for (int c = 0; c < K; ++c) {
        test_uniforms(&g, u, 1);
        total += u[0] < 0.3 ? 0.0 : u[0];
        p[c] = trial == 7 && c == K / 2 ? NAN : trial == 9 && c == K - 1 ? -1.0 : total;
      }
      test_uniforms(&g, u, 1);
      for (double cut : {u[0] * total, p[K / 3], -1.0, total, total * 2}) {
        int want = K - 1;
        for (int c = 0; c < K; ++c)
          if (p[c] > cut) {
            want = c;
            break;
          }
        CHECK_EQ(search_cell(p.data(), K, cut), want);
      }
    }
  }
}

namespace {

// The draw of model m for document d against a plain loop over the cells:
// weight(d, l, z) by the model's formula, the running sums one cell at a
// time, and the first sum above u times the total.
template <class Model, class Weight>
void check_draw_against_plain_loop(Model& m, TestGenerator& g, Weight weight) {
  const int S = m.numSentiments, T = m.numTopics, K = S * T;
  std::vector<double> p(K);
  double u[1];
  for (int w = 0; w < m.vocabSize; ++w) {
    m.begin_word(w);
    for (int d = 0; d < m.numDocs; ++d) {
      test_uniforms(&g, u, 1);
      double total = -0.0;
      for (int l = 0; l < S; ++l)
        for (int z = 0; z < T; ++z) p[l * T + z] = total = weight(d, l, z) + total;
      const int want = search_cell(p.data(), K, u[0] * total);
      CHECK_EQ(m.draw(d, u[0]), want);
      for (int c = 0; c < K; ++c) CHECK_EQ(m.p_lz[c], p[c]);
    }
  }
}

// A fit of S labels and T topics on the small corpus, three sweeps with
// re-estimation after each.
template <class Model>
void fit_small(Model& m, const DocTermMatrix& dtm, int S, int T, const SamplerHost& host) {
  setup(m, dtm, S, T, 3, 1);
  m.init(kLexWords, S >= 3 ? 3 : 0, kLexLabels, host);
  m.estimate(host);
}

}  // namespace

TEST(the_draws_form_each_weight_by_the_models_formula_in_cell_order) {
  Corpus corpus;
  const DocTermMatrix dtm = corpus.view();
  for (int S : {1, 2, 3})
    for (int T : {1, 2, 3, 4, 5, 6, 9}) {
      TestGenerator g;
      const SamplerHost host = host_of(g);
      modeljst jst;
      fit_small(jst, dtm, S, T, host);
      check_draw_against_plain_loop(jst, g, [&](int d, int l, int z) {
        const int* r = jst.docs.record(d);
        const int* ndl = r + jst.numCells + 1;
        const int c = l * T + z;
        return jst.words.factor[c] * (r[c] + jst.alpha_lz[c]) / (ndl[l] + jst.alphaSum_l[l]) *
               (ndl[l] + jst.gamma) / (r[jst.numCells] + jst.gammaSum);
      });
      modeljstrev rev;
      fit_small(rev, dtm, S, T, host);
      check_draw_against_plain_loop(rev, g, [&](int d, int l, int z) {
        const int* r = rev.docs.record(d);
        const int* ndz = r + rev.numCells + 1;
        const int c = l * T + z;
        return rev.words.factor[c] * (r[c] + rev.gamma_zl[z * S + l]) /
               (ndz[z] + rev.gammaSum_z[z]) * (ndz[z] + rev.alpha) /
               (r[rev.numCells] + rev.alphaSum);
      });
    }
}

TEST(the_geometric_mean_falls_back_to_logs_below_the_smallest_normal) {
  // 400 probabilities of 1e-3 multiply to 0; the mean of their logs does not
  std::vector<double> phi(400, 1e-3);
  double product = 1.0;
  for (double x : phi) product *= x;
  CHECK_EQ(product, 0.0);
  const double g = geometric_mean(product, 400, [&]() {
    double s = 0.0;
    for (double x : phi) s += std::log(x);
    return s;
  });
  CHECK_REL(g, 1e-3, 1e-12);
  CHECK_EQ(geometric_mean(0.25, 2, []() { return 0.0; }), std::pow(0.25, 1.0 / 2));
}
