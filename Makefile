# make demo  - fit a model to the bundled example data and print what it found
# make install - build and install the package and its vignette into build/lib
# make test  - install what is missing, build, run the native and the R tests
# make check - R CMD check on a freshly built source package
# make document - regenerate man/ and NAMESPACE from the roxygen comments
# make sanitize - native and R tests, and a short bad-input campaign, under
#                 AddressSanitizer and UndefinedBehaviorSanitizer
# make bench-real - document sentiment accuracy on real labelled reviews, and group
#                 shares on real groupings, corrected by coded samples (bench/coded.md), and
#                 topic stability across seeds beside the peer topic models
#                 (bench/topics-stability.R; peers go into VELMORA_BENCH_LIB,
#                 default build/bench-lib)
# make bench - speed and memory beside the peer packages (bench/results.md;
#                 VELMORA_BENCH_QUICK=1 for a short run, see bench/run.R),
#                 scoring, likelihood and coherence (bench/inference.md),
#                 several chains on parallel workers (bench/chains.md), the
#                 verbs of aligned chains on 10^5 documents (bench/align.md),
#                 and effects, representative documents and views on 10^5
#                 documents (bench/analysis.md), and tokenising time against
#                 the length of one text beside quanteda (bench/tokenise.md),
#                 and scoring 10^7 texts from files on 1, 2 and 4 workers after
#                 a fit of 10^6, with text_dtm() beside quanteda (bench/scale.md)
R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/build/lib
export R_LIBS := $(LIB):$(R_LIBS)

.PHONY: deps install install-package native-test test demo check document sanitize bench bench-real clean

deps:
	@bash tools/install-deps.sh

# install also builds the vignette (when the vignette, R/ or DESCRIPTION
# changed since it was last built) and installs it; install-package installs
# the package alone, with a vignette built before, and is what the tests use.
install: install-package
	@$(RSCRIPT) tools/install-vignettes.R $(LIB) build/doc render > build/vignette.log 2>&1 || { tail -n 20 build/vignette.log; echo "The vignettes could not be built (build/vignette.log); the package itself is installed." >&2; }

install-package: deps
	@mkdir -p $(LIB)
	@$(R) CMD INSTALL -l $(LIB) . > build/install.log 2>&1 || { cat build/install.log; exit 1; }
	@$(RSCRIPT) tools/install-vignettes.R $(LIB) build/doc >> build/install.log 2>&1 || { cat build/install.log; exit 1; }

native-test:
	@$(MAKE) --no-print-directory -C tests/native

test: install-package native-test
	@$(RSCRIPT) tools/run-tests.R

demo: install
	@$(RSCRIPT) demo/velmora.R

check: deps
	@rm -rf build/check && mkdir -p build/check
	@cd build/check && $(R) CMD build --no-manual $(CURDIR) > build.log 2>&1 || { cat build.log; exit 1; }
	@cd build/check && _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual velmora_*.tar.gz
	@! grep -E "^Status: .*(ERROR|WARNING)" build/check/velmora.Rcheck/00check.log

# roxygen reads the installed build: left to itself it compiles src/ without
# NDEBUG and leaves those objects for the next install to pick up.
document: install
	@$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = "installed")'

sanitize: deps
	@bash tools/sanitize.sh

bench: install
	@$(RSCRIPT) bench/run.R
	@$(RSCRIPT) bench/inference.R
	@$(RSCRIPT) bench/chains.R
	@$(RSCRIPT) bench/align.R
	@$(RSCRIPT) bench/analysis.R
	@$(RSCRIPT) bench/trace.R
	@$(RSCRIPT) bench/tokenise.R
	@nice $(RSCRIPT) bench/scale.R

bench-real: install
	@$(RSCRIPT) bench/realdata.R
	@$(RSCRIPT) bench/groups.R
	@$(RSCRIPT) bench/topics.R
	@$(RSCRIPT) bench/calls.R
	@$(RSCRIPT) bench/topics-stability.R
	@$(RSCRIPT) bench/coded.R

clean:
	rm -rf build src/*.o src/*.so
	@$(MAKE) --no-print-directory -C tests/native clean 2>/dev/null || true
