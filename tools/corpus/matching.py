"""Matching found text quadrangles with ground-truth words, in pure Python so that the suite needs
no OpenCV: the strict rule (one found quadrangle to one word, IoU of the quadrangles at least one
half, the pairs taken by falling IoU) and the line-run rule (a found quadrangle counts for one word
or a run of neighbouring words of one line, their hull, at IoU at least one half)."""

MATCH_IOU = 0.5


def convex_hull(points):
    """The convex hull of points, counter-clockwise in y-up terms (monotone chain)."""
    points = sorted(set((float(x), float(y)) for x, y in points))
    if len(points) <= 2:
        return points

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for point in points:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], point) <= 0:
            lower.pop()
        lower.append(point)
    for point in reversed(points):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], point) <= 0:
            upper.pop()
        upper.append(point)
    return lower[:-1] + upper[:-1]


def area(polygon):
    return abs(sum(polygon[i][0] * polygon[i - 1][1] - polygon[i - 1][0] * polygon[i][1]
                   for i in range(len(polygon)))) / 2.0


def _clip(subject, clipper):
    """Sutherland-Hodgman: the part of a convex polygon inside another (both from convex_hull)."""
    def inside(p, a, b):
        return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]) >= 0

    def crossing(p, q, a, b):
        dx, dy = q[0] - p[0], q[1] - p[1]
        ex, ey = b[0] - a[0], b[1] - a[1]
        denominator = dx * ey - dy * ex
        t = ((a[0] - p[0]) * ey - (a[1] - p[1]) * ex) / denominator
        return p[0] + t * dx, p[1] + t * dy

    output = subject
    for i in range(len(clipper)):
        a, b = clipper[i - 1], clipper[i]
        points, output = output, []
        for j in range(len(points)):
            p, q = points[j - 1], points[j]
            if inside(q, a, b):
                if not inside(p, a, b):
                    output.append(crossing(p, q, a, b))
                output.append(q)
            elif inside(p, a, b):
                output.append(crossing(p, q, a, b))
        if not output:
            return []
    return output


def _bounds(polygon):
    xs, ys = [p[0] for p in polygon], [p[1] for p in polygon]
    return min(xs), min(ys), max(xs), max(ys)


class Shape:
    """A quadrangle (or any point set) as its convex hull, with its area and bounds."""

    def __init__(self, points):
        self.hull = convex_hull(points)
        self.area = area(self.hull) if len(self.hull) >= 3 else 0.0
        self.bounds = _bounds(self.hull) if self.hull else (0.0, 0.0, 0.0, 0.0)

    def overlaps(self, other):
        a, b = self.bounds, other.bounds
        return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def iou(first, second):
    if first.area <= 0 or second.area <= 0 or not first.overlaps(second):
        return 0.0
    common = _clip(first.hull, second.hull)
    common_area = area(common) if len(common) >= 3 else 0.0
    return common_area / (first.area + second.area - common_area)


def strict_matches(words, found):
    """The (word, found) index pairs of the strict rule: pairs of IoU at least one half taken by
    falling IoU (ties by word, then found index), each word and each found quadrangle once."""
    word_shapes, found_shapes = [Shape(w) for w in words], [Shape(f) for f in found]
    candidates = []
    for i, word in enumerate(word_shapes):
        for j, shape in enumerate(found_shapes):
            value = iou(word, shape)
            if value >= MATCH_IOU:
                candidates.append((-value, i, j))
    candidates.sort()
    used_words, used_found, pairs = set(), set(), []
    for _, i, j in candidates:
        if i not in used_words and j not in used_found:
            used_words.add(i)
            used_found.add(j)
            pairs.append((i, j))
    return sorted(pairs)


def line_run_pairs(words, lines, found):
    """For each found quadrangle, the (first, last) word run of the line-run rule it matches, or
    None. lines are (first, count) runs of word indices; a found quadrangle matches the run of
    neighbouring words of one line whose hull it overlaps best, when that IoU is at least one half."""
    word_shapes = [Shape(w) for w in words]
    runs = []
    for points in found:
        shape = Shape(points)
        best, best_run = MATCH_IOU, None
        for first, count in lines:
            touched = [i for i in range(first, first + count) if word_shapes[i].overlaps(shape)]
            if not touched:
                continue
            for start in range(touched[0], touched[-1] + 1):
                for end in range(start, touched[-1] + 1):
                    run = Shape([p for i in range(start, end + 1) for p in word_shapes[i].hull])
                    value = iou(run, shape)
                    if value >= best:
                        best, best_run = value, (start, end)
        runs.append(best_run)
    return runs


def line_run_matches(words, lines, found):
    """(matched word indices, matched found indices) of the line-run rule."""
    matched_words, matched_found = set(), set()
    for j, run in enumerate(line_run_pairs(words, lines, found)):
        if run:
            matched_found.add(j)
            matched_words.update(range(run[0], run[1] + 1))
    return matched_words, matched_found


def recall_precision_f(words, found, matched_words, matched_found):
    recall = matched_words / words if words else 0.0
    precision = matched_found / found if found else 0.0
    f = 2 * recall * precision / (recall + precision) if recall + precision > 0 else 0.0
    return recall, precision, f
