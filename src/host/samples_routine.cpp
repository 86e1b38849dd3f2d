// hvModuleSamplesC: columns of the data (one row per observation, R's
// layout) in the module's layout, one row per node, as doubles: the copy
// that fits and inference take, with where its values are read in the same
// pass.  Blocks of observations are copied on the threads (core/threads.h);
// a missing value stays NA, and an infinite one is an R error after the
// copy that names the argument.  Arguments: rX, a double, integer or
// logical matrix, or a list of such columns of one length (a data frame,
// read where its columns are); rIdx, the 1-based columns in the nodes'
// order; rArg, the name of the user's argument the data came in.
//
// The copy carries the attribute "facts": list(seen, complete, nodes,
// infinite, negative), per observation whether it has a value and whether
// it has all, per node whether it has one, and whether any value is
// infinite (always FALSE: those are refused) or negative.  Every later
// check and pass reads them instead of is.na() of the whole matrix.  The
// attribute is set here: set in R on a matrix also held elsewhere, it
// would copy the matrix.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <Rinternals.h>

#include "core/threads.h"
#include "host/routines.h"

namespace {

const int64_t kBlockRows = 512;

// One column of the data, whatever its storage.
struct Column {
    const double* real;
    const int* whole;  // integers and logicals
    double at(int64_t i) const
    {
        if (real)
            return real[i];
        return whole[i] == NA_INTEGER ? NA_REAL : static_cast<double>(whole[i]);
    }
};

bool readable(SEXP x)
{
    return Rf_isReal(x) || Rf_isInteger(x) || Rf_isLogical(x);
}

Column column_of(SEXP x, int64_t start)
{
    if (Rf_isReal(x))
        return Column{REAL(x) + start, nullptr};
    return Column{nullptr, (Rf_isInteger(x) ? INTEGER(x) : LOGICAL(x)) + start};
}

// Where the values of one block of observations are.
struct Found {
    bool infinite;
    bool negative;
};

// Rows first .. first+count-1 of the columns into `out`, the observations'
// flags into seen and complete, and the nodes with a value of the block
// into nodes (k flags of the block's own).
Found copy_block(const Column* columns, int k, int64_t first, int64_t count, double* out, int* seen,
                 int* complete, char* nodes)
{
    Found found{false, false};
    for (int64_t i = first; i < first + count; i++) {
        seen[i] = 0;
        complete[i] = 1;
    }
    for (int v = 0; v < k; v++) {
        nodes[v] = 0;
        for (int64_t i = first; i < first + count; i++) {
            double value = columns[v].at(i);
            out[v + i * k] = value;
            if (std::isnan(value)) {
                complete[i] = 0;
                continue;
            }
            seen[i] = 1;
            nodes[v] = 1;
            found.infinite |= std::isinf(value);
            found.negative |= value < 0;
        }
    }
    return found;
}

// The facts list, from the flags and the whole pass's findings.
SEXP facts_list(SEXP seen, SEXP complete, SEXP nodes, bool negative)
{
    SEXP facts = PROTECT(Rf_allocVector(VECSXP, 5));
    SET_VECTOR_ELT(facts, 0, seen);
    SET_VECTOR_ELT(facts, 1, complete);
    SET_VECTOR_ELT(facts, 2, nodes);
    SET_VECTOR_ELT(facts, 3, Rf_ScalarLogical(FALSE));
    SET_VECTOR_ELT(facts, 4, Rf_ScalarLogical(negative));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
    const char* labels[] = {"seen", "complete", "nodes", "infinite", "negative"};
    for (int f = 0; f < 5; f++)
        SET_STRING_ELT(names, f, Rf_mkChar(labels[f]));
    Rf_setAttrib(facts, R_NamesSymbol, names);
    UNPROTECT(2);
    return facts;
}

}  // namespace

extern "C" SEXP moduleSamples(SEXP rX, SEXP rIdx, SEXP rArg)
{
    bool frame = TYPEOF(rX) == VECSXP;
    if (!frame && (!Rf_isMatrix(rX) || !readable(rX)))
        Rf_error("rX is not a numeric matrix or a list of columns");
    if (!Rf_isInteger(rIdx))
        Rf_error("rIdx is not an integer vector");
    if (!Rf_isString(rArg) || Rf_length(rArg) != 1)
        Rf_error("rArg is not a single string");
    int p = frame ? Rf_length(rX) : Rf_ncols(rX);
    int64_t n = frame ? (p > 0 ? Rf_xlength(VECTOR_ELT(rX, 0)) : 0) : Rf_nrows(rX);
    int k = Rf_length(rIdx);
    const int* cols = INTEGER(rIdx);
    if (n > INT32_MAX)
        Rf_error("rX has more rows than a matrix holds");
    for (int v = 0; v < k; v++) {
        if (cols[v] == NA_INTEGER || cols[v] < 1 || cols[v] > p)
            Rf_error("rIdx holds a column that rX does not have");
        if (frame && (!readable(VECTOR_ELT(rX, cols[v] - 1)) ||
                      Rf_xlength(VECTOR_ELT(rX, cols[v] - 1)) != n))
            Rf_error("rX has a column that is not numeric or not of the others' length");
    }
    int64_t blocks = (n + kBlockRows - 1) / kBlockRows;
    // R's transient memory: freed when the call ends, an error included.
    Column* columns = reinterpret_cast<Column*>(R_alloc(k > 0 ? k : 1, sizeof(Column)));
    char* blockNodes = R_alloc(static_cast<size_t>(blocks) * k + 1, 1);
    for (int v = 0; v < k; v++)
        columns[v] = frame ? column_of(VECTOR_ELT(rX, cols[v] - 1), 0)
                           : column_of(rX, static_cast<int64_t>(cols[v] - 1) * n);
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, k, static_cast<int>(n)));
    SEXP seen = PROTECT(Rf_allocVector(LGLSXP, n));
    SEXP complete = PROTECT(Rf_allocVector(LGLSXP, n));
    SEXP nodes = PROTECT(Rf_allocVector(LGLSXP, k));
    double* o = REAL(out);
    int* isSeen = LOGICAL(seen);
    int* isComplete = LOGICAL(complete);
    int threads = hv_region_threads(static_cast<double>(n) * k, hv_threads());
    bool infinite = false, negative = false;
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1) \
    reduction(||                                                                \
              : infinite, negative)
    for (int64_t b = 0; b < blocks; b++) {
        int64_t first = b * kBlockRows;
        int64_t count = n - first < kBlockRows ? n - first : kBlockRows;
        Found found =
            copy_block(columns, k, first, count, o, isSeen, isComplete, blockNodes + b * k);
        infinite = infinite || found.infinite;
        negative = negative || found.negative;
    }
    int* hasValue = LOGICAL(nodes);
    for (int v = 0; v < k; v++) {
        hasValue[v] = 0;
        for (int64_t b = 0; b < blocks && !hasValue[v]; b++)
            hasValue[v] = blockNodes[b * k + v];
    }
    if (infinite) {
        UNPROTECT(4);
        Rf_error("'%s' must not contain infinite values", CHAR(STRING_ELT(rArg, 0)));
    }
    Rf_setAttrib(out, Rf_install("facts"), facts_list(seen, complete, nodes, negative));
    UNPROTECT(4);
    return out;
}
