// The walk over every assignment of some variables that the exact priors
// (models/variable_elimination.cpp, models/set_priors.cpp) use to multiply
// and sum tables.
#ifndef HALVIK_MODELS_ODOMETER_H
#define HALVIK_MODELS_ODOMETER_H

// Walks every assignment of `numVars` variables with category counts
// `cats`, last fastest, keeping `numFactors` running indices whose step per
// variable is stride[f * numVars + k].
struct Odometer {
    int numVars;
    const int* cats;
    int* value;

    // Advances to the next assignment, updating the indices; false at the end.
    bool next(int numFactors, const int* stride, int* index)
    {
        for (int k = numVars - 1; k >= 0; k--) {
            if (++value[k] < cats[k]) {
                for (int f = 0; f < numFactors; f++)
                    index[f] += stride[f * numVars + k];
                return true;
            }
            value[k] = 0;
            for (int f = 0; f < numFactors; f++)
                index[f] -= (cats[k] - 1) * stride[f * numVars + k];
        }
        return false;
    }
};

#endif
