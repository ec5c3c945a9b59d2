#include "engine/physics/trigger_box_pairs.h"

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <LinearMath/btPoolAllocator.h>

#include <cfloat>
#include <cstring>
#include <new>
#include <utility>

#include "engine/physics/bullet_glue.h"

namespace skylatch {

namespace {

// The touching answer must be Bullet's to the bit: every sum below is formed in the order its
// box-box detector forms it (float addition is not associative), with its tolerances.

/// An edge pair's axis wins over a face's only when it is this much shallower.
constexpr btScalar kEdgePreference = btScalar(1.05);
/// Added to the edge axes' projections: near-parallel edges give no false separation.
constexpr btScalar kEdgeSlack = btScalar(1.0e-5f);

btScalar ColumnDot(const btMatrix3x3& m, int k, const btVector3& v) { return m[0][k] * v[0] + m[1][k] * v[1] + m[2][k] * v[2]; }
btScalar ColumnsDot(const btMatrix3x3& m, int i, const btMatrix3x3& n, int j) {
    return m[0][i] * n[0][j] + m[1][i] * n[1][j] + m[2][i] * n[2][j];
}

/// The axis of least penetration found so far, as the detector keeps it.
struct Axis {
    btScalar depth = -FLT_MAX;  // the largest (least negative) projected overlap
    int code = 0;               // 1..3 a face of a, 4..6 a face of b, 7..15 an edge of each
    bool invert = false;        // b lies on the axis' negative side
};

/// A face axis: false when it separates the boxes.
bool Face(Axis& best, btScalar centers, btScalar extents, int code) {
    const btScalar s = btFabs(centers) - extents;
    if (s > 0) return false;
    if (s > best.depth) best = {s, code, centers < 0};
    return true;
}

/// An edge pair's axis, (n1, n2, n3) in a's frame, not normalised: where the centers lie on it
/// and how far the boxes reach along it.
struct EdgeAxis {
    btScalar centers, extents, n1, n2, n3;
    /// Beyond the slack: the axis separates the boxes.
    btScalar Gap() const { return btFabs(centers) - extents; }
};

/// The axis weighed against the best so far, normalised, as the detector weighs it.
void Weigh(Axis& best, const EdgeAxis& e, int code) {
    const btScalar length = btSqrt(e.n1 * e.n1 + e.n2 * e.n2 + e.n3 * e.n3);
    if (length <= SIMD_EPSILON) return;  // parallel edges: no axis
    const btScalar s = e.Gap() / length;
    if (s * kEdgePreference > best.depth) best = {s, code, e.centers < 0};
}

/// The points of the quadrilateral `quad` (four x, y pairs) inside the rectangle of half sizes
/// `half`, clipped at its four sides in turn, in `out`; returns how many (at most 8).
int ClipToRectangle(const btScalar half[2], const btScalar quad[8], btScalar out[16]) {
    // Inside all four sides, the quadrilateral is what each cut keeps, as it is: the common case
    // of a small box within a large one.
    bool within = true;
    for (int i = 0; i < 8; i += 2)
        within = within && -quad[i] < half[0] && quad[i] < half[0] && -quad[i + 1] < half[1] && quad[i + 1] < half[1];
    if (within) {
        std::memcpy(out, quad, 8 * sizeof(btScalar));
        return 4;
    }
    btScalar spare[16];
    const btScalar* q = quad;
    btScalar* r = out;
    int nq = 4, nr = 0;
    for (int dir = 0; dir <= 1; ++dir) {
        for (int sign = -1; sign <= 1; sign += 2) {
            const btScalar* pq = q;
            btScalar* pr = r;
            nr = 0;
            for (int i = nq; i > 0; --i) {
                const bool inside = sign * pq[dir] < half[dir];
                if (inside) {
                    pr[0] = pq[0];
                    pr[1] = pq[1];
                    pr += 2;
                    if (++nr == 8) return r == out ? 8 : (std::memcpy(out, r, sizeof spare), 8);
                }
                const btScalar* next = i > 1 ? pq + 2 : q;
                if (inside != (sign * next[dir] < half[dir])) {
                    pr[1 - dir] = pq[1 - dir] + (next[1 - dir] - pq[1 - dir]) / (next[dir] - pq[dir]) * (sign * half[dir] - pq[dir]);
                    pr[dir] = sign * half[dir];
                    pr += 2;
                    if (++nr == 8) return r == out ? 8 : (std::memcpy(out, r, sizeof spare), 8);
                }
                pq += 2;
            }
            q = r;
            r = q == out ? spare : out;
            nq = nr;
        }
    }
    if (q != out) std::memcpy(out, q, static_cast<size_t>(nr) * 2 * sizeof(btScalar));
    return nr;
}

/// For a face axis: whether the detector's contact has a point, i.e. whether a point of the
/// other box's incident face, clipped to the reference face, lies at or below that face.
bool FaceContactHasPoint(const Axis& axis, const btTransform& a, const btVector3& halfA, const btTransform& b, const btVector3& halfB) {
    const bool onA = axis.code <= 3;
    const btMatrix3x3& ra = onA ? a.getBasis() : b.getBasis();  // the reference face's box
    const btMatrix3x3& rb = onA ? b.getBasis() : a.getBasis();  // the incident face's box
    const btVector3& pa = onA ? a.getOrigin() : b.getOrigin();
    const btVector3& pb = onA ? b.getOrigin() : a.getOrigin();
    const btVector3& sa = onA ? halfA : halfB;
    const btVector3& sb = onA ? halfB : halfA;
    const int codeN = onA ? axis.code - 1 : axis.code - 4;

    // The reference face's normal, pointing at the incident box.
    btVector3 normal(ra[0][codeN], ra[1][codeN], ra[2][codeN]);
    if (axis.invert != !onA) normal = -normal;

    // The incident face: the face of the other box turned most against that normal.
    const btVector3 nr(ColumnDot(rb, 0, normal), ColumnDot(rb, 1, normal), ColumnDot(rb, 2, normal));
    const btVector3 anr(btFabs(nr[0]), btFabs(nr[1]), btFabs(nr[2]));
    int lanr, a1, a2;
    if (anr[1] > anr[0])
        anr[1] > anr[2] ? (a1 = 0, lanr = 1, a2 = 2) : (a1 = 0, a2 = 1, lanr = 2);
    else
        anr[0] > anr[2] ? (lanr = 0, a1 = 1, a2 = 2) : (a1 = 0, a2 = 1, lanr = 2);
    btVector3 center;
    for (int i = 0; i < 3; ++i)
        center[i] = nr[lanr] < 0 ? pb[i] - pa[i] + sb[lanr] * rb[i][lanr] : pb[i] - pa[i] - sb[lanr] * rb[i][lanr];

    // Its corners in the reference face's plane, clipped to that face.
    const int code1 = codeN == 0 ? 1 : 0, code2 = codeN == 2 ? 1 : 2;
    const btScalar c1 = ColumnDot(ra, code1, center), c2 = ColumnDot(ra, code2, center);
    btScalar m11 = ColumnsDot(ra, code1, rb, a1), m12 = ColumnsDot(ra, code1, rb, a2);
    btScalar m21 = ColumnsDot(ra, code2, rb, a1), m22 = ColumnsDot(ra, code2, rb, a2);
    const btScalar k1 = m11 * sb[a1], k2 = m21 * sb[a1], k3 = m12 * sb[a2], k4 = m22 * sb[a2];
    const btScalar quad[8] = {c1 - k1 - k3, c2 - k2 - k4, c1 - k1 + k3, c2 - k2 + k4,
                              c1 + k1 + k3, c2 + k2 + k4, c1 + k1 - k3, c2 + k2 - k4};
    const btScalar rect[2] = {sa[code1], sa[code2]};
    btScalar clipped[16];
    const int n = ClipToRectangle(rect, quad, clipped);

    // Back on the incident face: a point at or below the reference face is a contact.
    const btScalar det = 1.f / (m11 * m22 - m12 * m21);
    m11 *= det;
    m12 *= det;
    m21 *= det;
    m22 *= det;
    for (int j = 0; j < n; ++j) {
        const btScalar u = m22 * (clipped[j * 2] - c1) - m12 * (clipped[j * 2 + 1] - c2);
        const btScalar v = -m21 * (clipped[j * 2] - c1) + m11 * (clipped[j * 2 + 1] - c2);
        btVector3 point;
        for (int i = 0; i < 3; ++i) point[i] = center[i] + u * rb[i][a1] + v * rb[i][a2];
        if (sa[codeN] - (normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2]) >= 0) return true;
    }
    return false;
}

}  // namespace

BoxesMeet MeetBoxes(const btTransform& a, const btVector3& halfA, const btTransform& b, const btVector3& halfB, btScalar slop) {
    const btMatrix3x3& r1 = a.getBasis();
    const btMatrix3x3& r2 = b.getBasis();
    const btVector3 p = b.getOrigin() - a.getOrigin();
    const btVector3 pp(ColumnDot(r1, 0, p), ColumnDot(r1, 1, p), ColumnDot(r1, 2, p));  // b's center in a's frame
    const btScalar* A = &halfA[0];
    const btScalar* B = &halfB[0];
    // R is b's axes in a's frame, Q their absolute values.
    btScalar R[3][3], Q[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Q[i][j] = btFabs(R[i][j] = ColumnsDot(r1, i, r2, j));

    Axis best;
    const bool faces =
        Face(best, pp[0], A[0] + B[0] * Q[0][0] + B[1] * Q[0][1] + B[2] * Q[0][2], 1) &&
        Face(best, pp[1], A[1] + B[0] * Q[1][0] + B[1] * Q[1][1] + B[2] * Q[1][2], 2) &&
        Face(best, pp[2], A[2] + B[0] * Q[2][0] + B[1] * Q[2][1] + B[2] * Q[2][2], 3) &&
        Face(best, ColumnDot(r2, 0, p), A[0] * Q[0][0] + A[1] * Q[1][0] + A[2] * Q[2][0] + B[0], 4) &&
        Face(best, ColumnDot(r2, 1, p), A[0] * Q[0][1] + A[1] * Q[1][1] + A[2] * Q[2][1] + B[1], 5) &&
        Face(best, ColumnDot(r2, 2, p), A[0] * Q[0][2] + A[1] * Q[1][2] + A[2] * Q[2][2] + B[2], 6);
    if (!faces) return BoxesMeet::Apart;

    for (auto& row : Q)
        for (btScalar& q : row) q += kEdgeSlack;
    const EdgeAxis edges[9] = {
        {pp[2] * R[1][0] - pp[1] * R[2][0], A[1] * Q[2][0] + A[2] * Q[1][0] + B[1] * Q[0][2] + B[2] * Q[0][1], 0, -R[2][0], R[1][0]},
        {pp[2] * R[1][1] - pp[1] * R[2][1], A[1] * Q[2][1] + A[2] * Q[1][1] + B[0] * Q[0][2] + B[2] * Q[0][0], 0, -R[2][1], R[1][1]},
        {pp[2] * R[1][2] - pp[1] * R[2][2], A[1] * Q[2][2] + A[2] * Q[1][2] + B[0] * Q[0][1] + B[1] * Q[0][0], 0, -R[2][2], R[1][2]},
        {pp[0] * R[2][0] - pp[2] * R[0][0], A[0] * Q[2][0] + A[2] * Q[0][0] + B[1] * Q[1][2] + B[2] * Q[1][1], R[2][0], 0, -R[0][0]},
        {pp[0] * R[2][1] - pp[2] * R[0][1], A[0] * Q[2][1] + A[2] * Q[0][1] + B[0] * Q[1][2] + B[2] * Q[1][0], R[2][1], 0, -R[0][1]},
        {pp[0] * R[2][2] - pp[2] * R[0][2], A[0] * Q[2][2] + A[2] * Q[0][2] + B[0] * Q[1][1] + B[1] * Q[1][0], R[2][2], 0, -R[0][2]},
        {pp[1] * R[0][0] - pp[0] * R[1][0], A[0] * Q[1][0] + A[1] * Q[0][0] + B[1] * Q[2][2] + B[2] * Q[2][1], -R[1][0], R[0][0], 0},
        {pp[1] * R[0][1] - pp[0] * R[1][1], A[0] * Q[1][1] + A[1] * Q[0][1] + B[0] * Q[2][2] + B[2] * Q[2][0], -R[1][1], R[0][1], 0},
        {pp[1] * R[0][2] - pp[0] * R[1][2], A[0] * Q[1][2] + A[1] * Q[0][2] + B[0] * Q[2][1] + B[1] * Q[2][0], -R[1][2], R[0][2], 0},
    };
    bool marginal = false;  // an edge axis within the slack but not overlapping
    for (const EdgeAxis& e : edges) {
        const btScalar gap = e.Gap();
        if (gap > SIMD_EPSILON) return BoxesMeet::Apart;
        marginal = marginal || gap > 0;
    }
    // An edge axis that wins with a gap of at most 0 gives a point at that depth, which touches
    // too: with no marginal edge, a face contact with a point settles it without weighing them.
    if (best.code != 0 && !marginal && FaceContactHasPoint(best, a, halfA, b, halfB)) return BoxesMeet::Touch;
    for (int k = 0; k < 9; ++k) Weigh(best, edges[k], 7 + k);
    if (best.code == 0) return BoxesMeet::Apart;  // a pose with NaNs
    // An edge contact is one point at the axis' depth (slightly apart when the edges only just
    // miss each other within the slack); a face contact's points all lie at or below the face.
    if (best.code > 6) return best.depth <= slop ? BoxesMeet::Touch : BoxesMeet::Graze;
    return FaceContactHasPoint(best, a, halfA, b, halfB) ? BoxesMeet::Touch : BoxesMeet::Graze;
}

namespace {

bool IsChild(const btCollisionObjectWrapper& w) { return w.getCollisionShape() != w.getCollisionObject()->getCollisionShape(); }

/// Box against box, one of them without contact response, neither a part of a compound: one
/// point in the manifold while they touch. When they stop touching, Bullet's own manifold would
/// still hold the points of the last step that touched, refreshed, and count a pair as touching
/// while one of them stays within the touching slop: those points are made then, as Bullet's
/// algorithm made them in that step, and from there on the pair is Bullet's until it touches again.
/// Older points are not made again. Bullet keeps one as long as the boxes move along its normal
/// (a laser that flies straight on keeps the point where it came in, and its manifold never drops
/// the deepest point): there its pair goes on touching after the boxes part, until the point
/// drifts or the bounds part, where this pair stops touching when the boxes part.
class TriggerBoxPair final : public btActivatingCollisionAlgorithm {
public:
    TriggerBoxPair(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                   const btCollisionObjectWrapper* body1)
        : btActivatingCollisionAlgorithm(info, body0, body1) {
        const btCollisionObject* a = body0->getCollisionObject();
        const btCollisionObject* b = body1->getCollisionObject();
        if (m_dispatcher->needsCollision(a, b)) manifold_ = m_dispatcher->getNewManifold(a, b);
    }
    ~TriggerBoxPair() override {
        if (manifold_) m_dispatcher->releaseManifold(manifold_);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1, const btDispatcherInfo&,
                          btManifoldResult* result) override {
        if (!manifold_) return;
        const BoxesMeet meet = MeetBoxes(body0->getWorldTransform(), Box(*body0).getHalfExtentsWithMargin(), body1->getWorldTransform(),
                                         Box(*body1).getHalfExtentsWithMargin(), kTouchSlop);
        result->setPersistentManifold(manifold_);
        if (meet == BoxesMeet::Touch) {
            Hold(*body0, *body1, *result);
            return;
        }
        if (held_) Recall(*body0, *body1, *result);
        // Bullet's step, which finds no point when the boxes are apart.
        if (meet == BoxesMeet::Graze) Detect(*body0, *body1, body0->getWorldTransform(), body1->getWorldTransform(), *result);
        if (manifold_->getNumContacts()) result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& out) override {
        if (manifold_) out.push_back(manifold_);
    }

private:
    static const btBoxShape& Box(const btCollisionObjectWrapper& w) { return static_cast<const btBoxShape&>(*w.getCollisionShape()); }

    /// One point, where nothing refreshes it; the poses kept for Recall.
    void Hold(const btCollisionObjectWrapper& body0, const btCollisionObjectWrapper& body1, btManifoldResult& result) {
        if (!held_) {
            manifold_->clearManifold();
            result.addContactPoint(btVector3(0, 0, 1), body1.getWorldTransform().getOrigin(), 0);  // records the shapes' indices
            held_ = true;
        }
        last0_ = body0.getWorldTransform();
        last1_ = body1.getWorldTransform();
    }

    /// The points Bullet's algorithm made in the last step that touched: found and refreshed with
    /// the objects placed as they were then (the result reads their poses for the points' local
    /// positions), then the objects are put back.
    void Recall(const btCollisionObjectWrapper& body0, const btCollisionObjectWrapper& body1, btManifoldResult& result) {
        held_ = false;
        manifold_->clearManifold();
        btTransform& pose0 = const_cast<btCollisionObject*>(body0.getCollisionObject())->getWorldTransform();
        btTransform& pose1 = const_cast<btCollisionObject*>(body1.getCollisionObject())->getWorldTransform();
        std::swap(pose0, last0_);
        std::swap(pose1, last1_);
        Detect(body0, body1, pose0, pose1, result);
        result.refreshContactPoints();
        std::swap(pose0, last0_);
        std::swap(pose1, last1_);
    }

    static void Detect(const btCollisionObjectWrapper& body0, const btCollisionObjectWrapper& body1, const btTransform& pose0,
                       const btTransform& pose1, btManifoldResult& result) {
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
        input.m_transformA = pose0;
        input.m_transformB = pose1;
        btBoxBoxDetector(&Box(body0), &Box(body1)).getClosestPoints(input, result, nullptr);
    }

    btPersistentManifold* manifold_ = nullptr;
    bool held_ = false;  // the manifold holds this algorithm's one point
    btTransform last0_, last1_;  // the objects' poses in the last step that touched, while held_
};

}  // namespace

btCollisionAlgorithm* BoxPairCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                  const btCollisionObjectWrapper* body0,
                                                                  const btCollisionObjectWrapper* body1) {
    const bool trigger = !body0->getCollisionObject()->hasContactResponse() || !body1->getCollisionObject()->hasContactResponse();
    if (trigger && !IsChild(*body0) && !IsChild(*body1))
        return new (info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(TriggerBoxPair))) TriggerBoxPair(info, body0, body1);
    return new (info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(btBoxBoxCollisionAlgorithm)))
        btBoxBoxCollisionAlgorithm(nullptr, info, body0, body1);
}

void UseTriggerBoxPairs(btCollisionDispatcher& dispatcher) {
    // The dispatcher's pool hands out blocks sized for Bullet's largest algorithm; a larger one
    // would come from the heap.
    if (dispatcher.getCollisionConfiguration()->getCollisionAlgorithmPool()->getElementSize() < static_cast<int>(sizeof(TriggerBoxPair)))
        return;
    static BoxPairCreateFunc create;
    dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &create);
}

}  // namespace skylatch
