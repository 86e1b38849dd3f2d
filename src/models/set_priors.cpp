/*
 * Works out the joint prior distribution of a list of network nodes by variable elimination, for
 * the lists that the attached PRIOR_TABLE does not answer. _prepare() turns the network into one
 * factor per node, a bit set of ancestors per node and one elimination order, and later calls
 * reuse these. _prior() takes the factors of the list and its ancestors, sums out the nodes that
 * are not in the list one by one, and multiplies what is left into the caller's array. prior() may
 * allocate, so it belongs on R's thread; priorOnThread() works within the scratch that prepare()
 * set up and answers kPriorOnRThread when it cannot. The scratch sits in members, so one object
 * can run only one elimination at a time.
 */
#include "models/set_priors.h"

#include "models/elimination_order.h"
#include "models/exact_marginals.h"
#include "models/odometer.h"

typedef KOVNET<char, double> Net;

namespace {

// Held as a double because the size of an intermediate table is also multiplied up as a double and
// compared with this limit before it is cast to an integer.
const double kMaxEntries = KOVNET_MAX_JOINT_BYTES / sizeof(double);
// Smallest block of table scratch, 65536 doubles; a larger request gets a block of its own size.
const int64_t kBlockEntries = 1 << 16;

// Node v is bit v & 63 of word v >> 6, so node 70 is bit 6 of word 1. The range of v is not
// checked in these three helpers.
inline bool has(const uint64_t* set, int v)
{
    return (set[v >> 6] >> (v & 63)) & 1;
}

inline void put(uint64_t* set, int v)
{
    // The one must be 64 bits wide, since shifting a plain int by up to 63 places would be
    // undefined.
    set[v >> 6] |= uint64_t(1) << (v & 63);
}

inline void drop(uint64_t* set, int v)
{
    set[v >> 6] &= ~(uint64_t(1) << (v & 63));
}

}  // namespace

// Nothing is allocated here. The null pointers and zero sizes mark an empty object, which
// _prepare() and the scratch helpers fill on first need.
SET_PRIORS::SET_PRIORS()
    : m_table(nullptr),
      m_prepared(false),
      m_usable(false),
      m_numNodes(0),
      m_words(0),
      m_cats(nullptr),
      m_varStart(nullptr),
      m_vars(nullptr),
      m_tableStart(nullptr),
      m_tables(nullptr),
      m_ancestors(nullptr),
      m_order(nullptr),
      m_pool(nullptr),
      m_active(nullptr),
      m_used(nullptr),
      m_scratchInts(nullptr),
      m_scratchIntsSize(0),
      m_varArena(nullptr),
      m_varArenaSize(0),
      m_varArenaUsed(0),
      m_blocks(nullptr),
      m_blockSizes(nullptr),
      m_numBlocks(0),
      m_blockCapacity(0),
      m_block(0),
      m_blockUsed(0)
{}

// Returns the object to its constructed state except for m_table, which is kept. Sizes are zeroed
// along with their pointers, because the scratch helpers decide from the sizes whether they must
// allocate again.
void SET_PRIORS::_release()
{
    KOVNET_FREE(m_cats);
    KOVNET_FREE(m_varStart);
    KOVNET_FREE(m_vars);
    KOVNET_FREE(m_tableStart);
    KOVNET_FREE(m_tables);
    KOVNET_FREE(m_ancestors);
    KOVNET_FREE(m_order);
    KOVNET_FREE(m_pool);
    KOVNET_FREE(m_active);
    KOVNET_FREE(m_used);
    KOVNET_FREE(m_scratchInts);
    KOVNET_FREE(m_varArena);
    for (int b = 0; b < m_numBlocks; b++)
        KOVNET_FREE(m_blocks[b]);
    KOVNET_FREE(m_blocks);
    KOVNET_FREE(m_blockSizes);
    m_cats = m_varStart = m_vars = m_order = m_scratchInts = m_varArena = nullptr;
    m_tableStart = m_blockSizes = nullptr;
    m_tables = nullptr;
    m_ancestors = m_pool = nullptr;
    m_active = m_used = nullptr;
    m_blocks = nullptr;
    m_scratchIntsSize = 0;
    m_varArenaSize = m_varArenaUsed = 0;
    m_numBlocks = m_blockCapacity = m_block = 0;
    m_blockUsed = 0;
    m_numNodes = m_words = 0;
    m_prepared = m_usable = false;
}

// Every node's table as a factor over its parents and itself (ascending
// node numbers, the last fastest); a missing row counts as 1, as in the
// full joint table.
void SET_PRIORS::_prepare(const Net& net)
{
    _release();
    int n = m_numNodes = net.m_numNodes;
    m_words = (n + 63) / 64;
    // Without probability tables the layout below is still built, but the factors stay unfilled
    // and prior() turns to kovnet_set_prior().
    m_usable = net.m_probLists != nullptr;
    m_cats = kovnet_alloc<int>(n);
    m_varStart = kovnet_alloc<int>(n + 1);
    m_tableStart = kovnet_alloc<int64_t>(n + 1);
    m_varStart[0] = 0;
    for (int u = 0; u < n; u++) {
        m_cats[u] = net.m_numCategories[u];
        // Room for every listed parent and the node itself; repeated or out-of-range parents leave
        // some of it over.
        m_varStart[u + 1] = m_varStart[u] + net.m_numParents[u] + 1;
    }
    m_vars = kovnet_alloc<int>(m_varStart[n] > 0 ? m_varStart[n] : 1);
    int* parCats = kovnet_alloc<int>(m_varStart[n] > 0 ? m_varStart[n] : 1);
    int* value = kovnet_alloc<int>(m_varStart[n] > 0 ? m_varStart[n] : 1);
    m_tableStart[0] = 0;
    for (int u = 0; u < n; u++) {
        int* vars = m_vars + m_varStart[u];
        int numVars = 0;
        int np = net.m_numParents[u];
        // The node itself is handled as the last round, k == np. Each new variable is inserted in
        // ascending place: node 4 with parents 7, 2, 7 gets 2, 4, 7.
        for (int k = 0; k <= np; k++) {
            int q = k < np ? net.m_parents[u][k] : u;
            bool seen = q < 0 || q >= n;
            for (int j = 0; j < numVars && !seen; j++)
                seen = vars[j] == q;
            if (seen)
                continue;
            int j = numVars++;
            while (j > 0 && vars[j - 1] > q) {
                vars[j] = vars[j - 1];
                j--;
            }
            vars[j] = q;
        }
        // The spare places are marked -1, and readers find a factor's variable count by stopping
        // at the first negative entry.
        for (int j = numVars; j < m_varStart[u + 1] - m_varStart[u]; j++)
            vars[j] = -1;
        int64_t size = 1;
        // A node without categories makes the size 0, so its factor has no entries and the filling
        // loop skips it. _prior() refuses such a node when it is needed.
        for (int j = 0; j < numVars; j++)
            size *= m_cats[vars[j]] > 0 ? m_cats[vars[j]] : 0;
        m_tableStart[u + 1] = m_tableStart[u] + size;
    }
    m_tables = kovnet_alloc<double>(m_tableStart[n] > 0 ? m_tableStart[n] : 1);
    for (int u = 0; u < n && m_usable; u++) {
        const int* vars = m_vars + m_varStart[u];
        int numVars = 0;
        while (numVars < m_varStart[u + 1] - m_varStart[u] && vars[numVars] >= 0)
            numVars++;
        int64_t size = m_tableStart[u + 1] - m_tableStart[u];
        double* table = m_tables + m_tableStart[u];
        int np = net.m_numParents[u];
        for (int j = 0; j < numVars; j++)
            value[j] = 0;
        for (int64_t e = 0; e < size; e++) {
            int own = 0;
            // Categories are handed over in the network's own parent order, not the sorted one. A
            // repeated parent gets the same category in each of its places, and a parent outside
            // the network keeps -1.
            for (int k = 0; k < np; k++)
                parCats[k] = -1;
            for (int j = 0; j < numVars; j++) {
                if (vars[j] == u)
                    own = value[j];
                for (int k = 0; k < np; k++)
                    if (net.m_parents[u][k] == vars[j])
                        parCats[k] = value[j];
            }
            const double* row = net._nodeRow(u, parCats);
            table[e] = row ? row[own] : 1.0;
            // Counts the categories up with the last variable fastest, the layout _combine()
            // assumes for its strides. With counts 2 and 3, entry 4 is categories 1 and 1.
            for (int j = numVars - 1; j >= 0; j--) {
                if (++value[j] < m_cats[vars[j]])
                    break;
                value[j] = 0;
            }
        }
    }
    KOVNET_FREE(parCats);
    KOVNET_FREE(value);
    m_ancestors = kovnet_alloc<uint64_t>(static_cast<uint64_t>(n) * m_words + 1);
    m_order = kovnet_alloc<int>(n > 0 ? n : 1);
    m_pool = kovnet_alloc<uint64_t>(m_words + 1);
    m_active = kovnet_alloc<FACTOR>(n + 1);
    m_used = kovnet_alloc<FACTOR>(n + 1);
    // The order of these two steps matters: the ancestor pass uses m_order as its queue, and the
    // elimination order then overwrites it.
    if (m_usable)
        m_usable = _ancestorsInOrder(net);
    if (m_usable)
        _eliminationOrder(net);
    m_prepared = true;
}

// Ancestor sets, built in a topological order (parents first); false when
// the parents form a cycle.
bool SET_PRIORS::_ancestorsInOrder(const Net& net)
{
    int n = m_numNodes;
    int* pending = kovnet_alloc<int>(n > 0 ? n : 1);
    int* queue = m_order;  // borrowed until the elimination order is made
    int head = 0, tail = 0;
    for (int u = 0; u < n; u++) {
        pending[u] = 0;
        // Counts parent entries, not distinct parents. The countdown below also goes entry by
        // entry, so a parent listed twice still brings the count to exactly zero.
        for (int k = 0; k < net.m_numParents[u]; k++)
            if (net.m_parents[u][k] >= 0 && net.m_parents[u][k] < n)
                pending[u]++;
        if (pending[u] == 0)
            queue[tail++] = u;
    }
    for (int64_t i = 0; i < static_cast<int64_t>(n) * m_words; i++)
        m_ancestors[i] = 0;
    while (head < tail) {
        int u = queue[head++];
        uint64_t* mine = m_ancestors + static_cast<int64_t>(u) * m_words;
        for (int k = 0; k < net.m_numParents[u]; k++) {
            int par = net.m_parents[u][k];
            if (par < 0 || par >= n)
                continue;
            const uint64_t* theirs = m_ancestors + static_cast<int64_t>(par) * m_words;
            // The parent left the queue earlier, so its set is already complete and one union
            // brings in all further ancestors. A node is not put in its own set; _prior() adds it.
            for (int w = 0; w < m_words; w++)
                mine[w] |= theirs[w];
            put(mine, par);
        }
        // Children become ready when all their parents are done.
        for (int v = 0; v < n; v++)
            for (int k = 0; k < net.m_numParents[v]; k++)
                if (net.m_parents[v][k] == u && --pending[v] == 0)
                    queue[tail++] = v;
    }
    KOVNET_FREE(pending);
    // Nodes on a cycle, or below one, never reach a count of zero and so never enter the queue.
    return tail == n;
}

// The elimination order of the network whose families are the
// factors' variables (models/elimination_order.h): the order a PRIOR_TABLE's tree
// is made of, so that no intermediate table here outgrows one of its
// clusters times the list's configurations.
void SET_PRIORS::_eliminationOrder(const Net& net)
{
    (void)net;
    int n = m_numNodes;
    int* numParents = kovnet_alloc<int>(n > 0 ? n : 1);
    const int** parents = kovnet_alloc<const int*>(n > 0 ? n : 1);
    // Laid out with the same offsets as m_vars, so each node has room for all its factor's
    // variables. The parents are read from the factors, which leaves out repeated and out-of-range
    // ones.
    int* others = kovnet_alloc<int>(m_varStart[n] > 0 ? m_varStart[n] : 1);
    for (int u = 0; u < n; u++) {
        const int* vars = m_vars + m_varStart[u];
        int* mine = others + m_varStart[u];
        numParents[u] = 0;
        for (int j = 0; j < m_varStart[u + 1] - m_varStart[u] && vars[j] >= 0; j++)
            if (vars[j] != u)
                mine[numParents[u]++] = vars[j];
        parents[u] = mine;
    }
    HV_ELIMINATION e;
    hv_elimination_clear(e);
    hv_elimination_build(n, m_cats, numParents, parents, e);
    for (int i = 0; i < n; i++)
        m_order[i] = e.order[i];
    hv_elimination_release(e);
    KOVNET_FREE(numParents);
    KOVNET_FREE(parents);
    KOVNET_FREE(others);
}

// Hands out table scratch from a chain of blocks, in order, with no single frees; _prior() rewinds
// to the start for each prior. Blocks never move once made, so tables handed out earlier in the
// same elimination stay valid. On a thread it returns null instead of adding a block.
double* SET_PRIORS::_tableSpace(int64_t size, bool onThread)
{
    if (size < 1)
        size = 1;
    // A request that does not fit leaves the rest of the block unused: with 60000 of 65536 entries
    // taken, a request for 10000 starts the next block.
    while (m_block < m_numBlocks && m_blockUsed + size > m_blockSizes[m_block]) {
        m_block++;
        m_blockUsed = 0;
    }
    if (m_block == m_numBlocks && onThread)
        return nullptr;
    if (m_block == m_numBlocks) {
        if (m_numBlocks == m_blockCapacity) {
            int capacity = m_blockCapacity ? 2 * m_blockCapacity : 8;
            double** blocks = kovnet_alloc<double*>(capacity);
            int64_t* sizes = kovnet_alloc<int64_t>(capacity);
            // Only the lists of pointers and sizes are copied when they grow; the blocks
            // themselves stay where they are.
            for (int b = 0; b < m_numBlocks; b++) {
                blocks[b] = m_blocks[b];
                sizes[b] = m_blockSizes[b];
            }
            KOVNET_FREE(m_blocks);
            KOVNET_FREE(m_blockSizes);
            m_blocks = blocks;
            m_blockSizes = sizes;
            m_blockCapacity = capacity;
        }
        int64_t entries = size > kBlockEntries ? size : kBlockEntries;
        m_blocks[m_numBlocks] = nullptr;
        m_blockSizes[m_numBlocks] = 0;
        m_blocks[m_numBlocks] = kovnet_alloc<double>(entries);
        m_blockSizes[m_numBlocks] = entries;
        // Counted only once the memory is there, so _release() never visits a slot whose
        // allocation did not finish.
        m_numBlocks++;
        m_blockUsed = 0;
    }
    double* space = m_blocks[m_block] + m_blockUsed;
    m_blockUsed += size;
    return space;
}

// Variable lists of intermediate factors.  At most one factor per
// eliminated node is made, each over fewer than numNodes variables, so
// numNodes squared entries always suffice.
int* SET_PRIORS::_varSpace(int count)
{
    // This allocation has no thread guard, which is why prepare() calls here with a count of 0
    // beforehand.
    if (!m_varArena) {
        m_varArenaSize = static_cast<int64_t>(m_numNodes) * (m_numNodes + 1) + 1;
        m_varArena = kovnet_alloc<int>(m_varArenaSize);
    }
    int* space = m_varArena + m_varArenaUsed;
    m_varArenaUsed += count;
    return space;
}

// One integer buffer shared by successive _combine() calls. Growing it drops the old contents,
// which is harmless because each call sets up its part afresh.
int* SET_PRIORS::_ints(int count, bool onThread)
{
    if (count > m_scratchIntsSize && onThread)
        return nullptr;
    if (count > m_scratchIntsSize) {
        KOVNET_FREE(m_scratchInts);
        m_scratchInts = nullptr;
        m_scratchIntsSize = 0;
        m_scratchInts = kovnet_alloc<int>(count);
        m_scratchIntsSize = count;
    }
    return m_scratchInts;
}

// Product of `factors` with node `x` summed out (x < 0: nothing summed),
// over outVars (the last fastest), into `table`.
bool SET_PRIORS::_combine(FACTOR* factors, int numFactors, int x, const int* outVars, int numOut,
                          double* table, bool onThread)
{
    // The summed node takes the last position, so it runs fastest and its categories come one
    // after another for each output entry.
    int total = numOut + (x >= 0 ? 1 : 0);
    int* space = _ints(numFactors * total + numFactors + 2 * total + 1, onThread);
    if (!space)
        return false;
    int* stride = space;
    int* index = stride + numFactors * total;
    int* value = index + numFactors;
    int* cats = value + total;
    for (int k = 0; k < total; k++) {
        cats[k] = m_cats[k < numOut ? outVars[k] : x];
        value[k] = 0;
    }
    for (int f = 0; f < numFactors; f++) {
        index[f] = 0;
        int* st = stride + f * total;
        // A variable the factor lacks keeps stride 0, so moving along it leaves the factor's index
        // in place.
        for (int k = 0; k < total; k++)
            st[k] = 0;
        int s = 1;
        // Strides are built from the last variable backwards: a factor over nodes 2 and 5 with 3
        // and 4 categories gets stride 1 for node 5 and 4 for node 2.
        for (int j = factors[f].numVars - 1; j >= 0; j--) {
            int var = factors[f].vars[j];
            for (int k = 0; k < total; k++)
                if ((k < numOut ? outVars[k] : x) == var)
                    st[k] = s;
            s *= m_cats[var];
        }
    }
    int64_t size = 1;
    for (int k = 0; k < numOut; k++)
        size *= cats[k];
    int inner = x >= 0 ? cats[total - 1] : 1;
    Odometer odo{total, cats, value};
    for (int64_t e = 0; e < size; e++) {
        double sum = 0;
        // Say node 0 has prior 0.3, 0.7 and node 1 has the table 0.8, 0.2, 0.4, 0.6 over nodes 0
        // and 1. Summing out node 0 for category 1 of node 1 reads entries 1 and 3 of that table:
        // 0.3 * 0.2 + 0.7 * 0.6 = 0.48.
        for (int l = 0; l < inner; l++) {
            double product = 1;
            for (int f = 0; f < numFactors; f++)
                product *= factors[f].table[index[f]];
            sum += product;
            odo.next(numFactors, stride, index);
        }
        table[e] = sum;
    }
    return true;
}

// Returns 0 on success, -2 without tables, for an empty list or for a table over the limit, and -4
// for a list or M that does not fit; the fallback returns its own status.
int SET_PRIORS::prior(Net& net, const int* list, int q, double* out, int M)
{
    if (!net.m_probLists || q < 1)
        return -2;
    for (int l = 0; l < q; l++)
        if (list[l] < 0 || list[l] >= net.m_numNodes)
            return -4;
    if (m_table && m_table->lookup(list, q, out, M))
        return 0;
    // Prepared factors are copies and are reused while m_prepared holds and the node count agrees.
    // The contents of the tables are not compared.
    if (!m_prepared || m_numNodes != net.m_numNodes)
        _prepare(net);
    if (!m_usable)
        return kovnet_set_prior(net, list, q, out, M);
    return _prior(net, list, q, out, M, false);
}

void SET_PRIORS::prepare(const Net& net)
{
    // A ready table answers the lists it holds; any other goes to R's
    // thread (prior()), which prepares there.
    if (m_table && m_table->ready())
        return;
    if (!m_prepared || m_numNodes != net.m_numNodes)
        _prepare(net);
    if (!m_usable)
        return;
    // The most any prior asks of the scratch but its tables: a combination
    // of every node's factor over every node.
    int most = m_numNodes + 1;
    // Covers any call of _combine(), which has at most one factor per node and at most every node
    // as a variable.
    _ints(most * most + most + 2 * most + 1, false);
    _varSpace(0);
    m_block = 0;
    m_blockUsed = 0;
    // Makes sure that there is at least one block. A thread that needs more gives up, and the
    // retry through prior() adds blocks that later calls keep.
    _tableSpace(1, false);
}

int SET_PRIORS::priorOnThread(const Net& net, const int* list, int q, double* out, int M)
{
    if (m_table && net.m_probLists && m_table->lookup(list, q, out, M))
        return 0;
    if (!m_prepared || !m_usable || m_numNodes != net.m_numNodes || !net.m_probLists || q < 1)
        return kPriorOnRThread;
    for (int l = 0; l < q; l++)
        if (list[l] < 0 || list[l] >= net.m_numNodes)
            return kPriorOnRThread;
    int status = _prior(net, list, q, out, M, true);
    // Every failure is passed on in the same way, so the repeat on R's thread decides the real
    // status.
    return status == 0 ? 0 : kPriorOnRThread;
}

// The elimination of one prior; on a thread, a want of scratch answers
// kPriorOnRThread.
int SET_PRIORS::_prior(const Net& net, const int* list, int q, double* out, int M, bool onThread)
{
    (void)net;
    int W = m_words;
    for (int w = 0; w < W; w++)
        m_pool[w] = 0;
    int64_t configurations = 1;
    for (int l = 0; l < q; l++) {
        int v = list[l];
        const uint64_t* anc = m_ancestors + static_cast<int64_t>(v) * W;
        // Only the list and its ancestors take part. Where the rows of another node sum to one,
        // summing that node out would only multiply by 1.
        for (int w = 0; w < W; w++)
            m_pool[w] |= anc[w];
        put(m_pool, v);
        configurations *= m_cats[v] > 0 ? m_cats[v] : 0;
    }
    int numActive = 0;
    for (int u = 0; u < m_numNodes; u++) {
        if (!has(m_pool, u))
            continue;
        if (m_cats[u] < 1)
            return -2;
        FACTOR& f = m_active[numActive++];
        f.vars = m_vars + m_varStart[u];
        f.numVars = 0;
        while (f.numVars < m_varStart[u + 1] - m_varStart[u] && f.vars[f.numVars] >= 0)
            f.numVars++;
        f.table = m_tables + m_tableStart[u];
        f.size = m_tableStart[u + 1] - m_tableStart[u];
    }
    for (int l = 0; l < q; l++)
        for (int k = 0; k < l; k++)
            if (list[k] == list[l])
                return -4;
    if (configurations != M)
        return -4;
    // Rewinding makes the tables and variable lists of the previous prior invalid; their memory is
    // used again.
    m_block = 0;
    m_blockUsed = 0;
    m_varArenaUsed = 0;
    for (int l = 0; l < q; l++)
        drop(m_pool, list[l]);  // the pool now holds the nodes to sum out
    // One order serves every list; nodes outside the pool are passed over.
    for (int i = 0; i < m_numNodes; i++) {
        int x = m_order[i];
        if (!has(m_pool, x))
            continue;
        int numUsed = 0, numLeft = 0;
        // Splits the active factors in place. numLeft never passes f, so no unread factor is
        // overwritten, while those that mention x are copied aside for the product.
        for (int f = 0; f < numActive; f++) {
            bool mentions = false;
            for (int j = 0; j < m_active[f].numVars && !mentions; j++)
                mentions = m_active[f].vars[j] == x;
            if (mentions)
                m_used[numUsed++] = m_active[f];
            else
                m_active[numLeft++] = m_active[f];
        }
        // The result's variables: those of the used factors but x, ascending.
        int* vars = _varSpace(m_numNodes);
        int numVars = 0;
        double entries = 1;
        for (int f = 0; f < numUsed; f++)
            for (int j = 0; j < m_used[f].numVars; j++) {
                int v = m_used[f].vars[j];
                bool seen = v == x;
                for (int k = 0; k < numVars && !seen; k++)
                    seen = vars[k] == v;
                if (seen)
                    continue;
                int k = numVars++;
                while (k > 0 && vars[k - 1] > v) {
                    vars[k] = vars[k - 1];
                    k--;
                }
                vars[k] = v;
                entries *= m_cats[v];
            }
        // Gives back the unused end of the list just taken: with 10 nodes and 3 variables, 7
        // places return to the arena.
        m_varArenaUsed -= m_numNodes - numVars;
        if (entries > kMaxEntries)
            return -2;
        double* table = _tableSpace(static_cast<int64_t>(entries), onThread);
        if (!table || !_combine(m_used, numUsed, x, vars, numVars, table, onThread))
            return kPriorOnRThread;
        // At least the factor carrying x was taken out, so the result fits and the number of
        // active factors never grows.
        FACTOR& result = m_active[numLeft++];
        result.numVars = numVars;
        result.vars = vars;
        result.table = table;
        result.size = static_cast<int64_t>(entries);
        numActive = numLeft;
    }
    // Only list nodes remain in the factors now. The list itself is the output order, so for nodes
    // 5 and 2 with 4 and 3 categories, out[1 * 3 + 2] is category 1 of node 5 with category 2 of
    // node 2.
    if (!_combine(m_active, numActive, -1, list, q, out, onThread))
        return kPriorOnRThread;
    return 0;
}
