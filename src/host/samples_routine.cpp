// hvSamplesC: the module's samples matrix made from data the R way, and
// where its values are, in one pass over the data.
//
// Arguments: rData, a numeric or logical matrix (one row per observation)
// or a list of numeric or logical columns of one length (a data frame);
// rColumns, the 1-based columns that become the nodes, in order.  Returns
// the samples, a double matrix with one row per node (NA where the data
// are missing), with the attribute "facts": list(seen, complete, nodes,
// infinite, negative), per observation whether it has a value and whether
// it has all, per node whether it has a value, and whether any value is
// infinite or negative.  So every pass over the samples (a fit, the
// figures, logLik) reads one copy of the data and no matrix of
// missing-value flags.  The attribute is set here: set in R on a matrix
// also held elsewhere, it would copy the matrix.
#include <climits>
#include <cmath>
#include <cstdint>

#include "host/routines.h"

namespace {

// One column of the data as doubles, whatever its storage.
struct Column {
    int type;
    const double* real;
    const int* whole;  // integers and logicals
    double at(int64_t j) const
    {
        if (type == REALSXP)
            return real[j];
        int v = whole[j];
        return v == NA_INTEGER ? NA_REAL : static_cast<double>(v);
    }
};

Column column_of(SEXP values, int64_t start)
{
    Column c{TYPEOF(values), nullptr, nullptr};
    if (c.type == REALSXP)
        c.real = REAL(values) + start;
    else
        c.whole = (c.type == INTSXP ? INTEGER(values) : LOGICAL(values)) + start;
    return c;
}

bool readable(SEXP values)
{
    int type = TYPEOF(values);
    return type == REALSXP || type == INTSXP || type == LGLSXP;
}

}  // namespace

SEXP hvSamples(SEXP rData, SEXP rColumns)
{
    if (TYPEOF(rColumns) != INTSXP)
        Rf_error("rColumns must be an integer vector");
    int p = LENGTH(rColumns);
    const int* cols = INTEGER(rColumns);
    bool frame = TYPEOF(rData) == VECSXP;
    int64_t n = 0;
    int width = 0;
    if (frame) {
        width = LENGTH(rData);
        n = width > 0 ? XLENGTH(VECTOR_ELT(rData, 0)) : 0;
    } else {
        SEXP dim = Rf_getAttrib(rData, R_DimSymbol);
        if (!readable(rData) || TYPEOF(dim) != INTSXP || LENGTH(dim) != 2)
            Rf_error("rData must be a numeric or logical matrix or a list of columns");
        n = INTEGER(dim)[0];
        width = INTEGER(dim)[1];
    }
    if (n > INT_MAX)
        Rf_error("rData has more rows than a matrix column holds");
    for (int v = 0; v < p; v++) {
        if (cols[v] == NA_INTEGER || cols[v] < 1 || cols[v] > width)
            Rf_error("rColumns names a column outside rData");
        if (frame) {
            SEXP values = VECTOR_ELT(rData, cols[v] - 1);
            if (!readable(values) || XLENGTH(values) != n)
                Rf_error("column %d of rData is not numeric or has another length", cols[v]);
        }
    }
    SEXP samples = PROTECT(Rf_allocMatrix(REALSXP, p, static_cast<int>(n)));
    SEXP facts = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP seen = Rf_allocVector(LGLSXP, n);
    SET_VECTOR_ELT(facts, 0, seen);
    SEXP complete = Rf_allocVector(LGLSXP, n);
    SET_VECTOR_ELT(facts, 1, complete);
    SEXP nodes = Rf_allocVector(LGLSXP, p);
    SET_VECTOR_ELT(facts, 2, nodes);
    double* s = REAL(samples);
    int* isSeen = LOGICAL(seen);
    int* isComplete = LOGICAL(complete);
    int* hasValue = LOGICAL(nodes);
    for (int64_t j = 0; j < n; j++) {
        isSeen[j] = 0;
        isComplete[j] = 1;
    }
    bool infinite = false, negative = false;
    // Blocks of observations, so that the writes of one block stay in cache
    // while every node's column is read.
    const int64_t kBlock = 1024;
    for (int v = 0; v < p; v++)
        hasValue[v] = 0;
    for (int64_t j0 = 0; j0 < n; j0 += kBlock) {
        int64_t j1 = j0 + kBlock < n ? j0 + kBlock : n;
        for (int v = 0; v < p; v++) {
            Column c = frame ? column_of(VECTOR_ELT(rData, cols[v] - 1), 0)
                             : column_of(rData, static_cast<int64_t>(cols[v] - 1) * n);
            for (int64_t j = j0; j < j1; j++) {
                double x = c.at(j);
                s[j * p + v] = x;
                if (std::isnan(x)) {
                    isComplete[j] = 0;
                    continue;
                }
                isSeen[j] = 1;
                hasValue[v] = 1;
                infinite = infinite || std::isinf(x);
                negative = negative || x < 0;
            }
        }
    }
    SET_VECTOR_ELT(facts, 3, Rf_ScalarLogical(infinite));
    SET_VECTOR_ELT(facts, 4, Rf_ScalarLogical(negative));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
    const char* labels[] = {"seen", "complete", "nodes", "infinite", "negative"};
    for (int k = 0; k < 5; k++)
        SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
    Rf_setAttrib(facts, R_NamesSymbol, names);
    Rf_setAttrib(samples, Rf_install("facts"), facts);
    UNPROTECT(3);
    return samples;
}
