// Paints the logo: the title TORVAN-OLDSCHOOL stacked as TORVAN / OLD / SCHOOL between two
// chrome rails that run the full height, so that every row of the banner holds something to draw.
//
// Every shape is a signed distance field (pixels, negative inside) built from polygons. One field
// per layer gives, for each pixel, the antialiased edge, the bevel (from the field's gradient), the
// outline bands outside the edge and the drop shadow (the same field read at an offset). The picture
// is painted in full colour with a coverage value, then reduced to 255 colours by median cut and a
// few rounds of k-means; index 0 is kept for the background.
#include "logo_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Vec2 {
    double x, y;
};

using Polygon = std::vector<Vec2>;

// Colour components 0..1, display values (no gamma handling: the palette is display values too).
struct Colour {
    double r, g, b;
};

Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour operator*(Colour a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
Colour mix(Colour a, Colour b, double t) {
    return a * (1.0 - t) + b * t;
}
Colour rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

double smoothStep(double edge0, double edge1, double x) {
    double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// ---------------------------------------------------------------------------------------------
// Shapes

// Signed distance from p to a simple polygon (any winding), negative inside.
double polygonDistance(Vec2 p, const Polygon& v) {
    double nearest = 1e18;
    double sign = 1.0;
    size_t count = v.size();
    for (size_t i = 0, j = count - 1; i < count; j = i, i++) {
        Vec2 e{v[j].x - v[i].x, v[j].y - v[i].y};
        Vec2 w{p.x - v[i].x, p.y - v[i].y};
        double lengthSquared = e.x * e.x + e.y * e.y;
        double t =
            lengthSquared > 1e-12 ? std::clamp((w.x * e.x + w.y * e.y) / lengthSquared, 0.0, 1.0) : 0.0;
        Vec2 b{w.x - e.x * t, w.y - e.y * t};
        nearest = std::min(nearest, b.x * b.x + b.y * b.y);
        bool above = p.y >= v[i].y;
        bool below = p.y < v[j].y;
        bool left = e.x * w.y > e.y * w.x;
        if ((above && below && left) || (!above && !below && !left)) {
            sign = -sign;
        }
    }
    return sign * std::sqrt(nearest);
}

// A shape: the union of the solids minus the union of the holes, in its own coordinates.
struct Shape {
    std::vector<Polygon> solids;
    std::vector<Polygon> holes;
};

// The top of S and C, clockwise from the top-left chamfer: the bar, the right side and the
// terminal hanging down `tip` below the stroke, back to the inner corner at (s, s).
Polygon hookedTop(double w, double s, double cut, double tip) {
    return {{cut, 0}, {w - cut, 0}, {w, cut}, {w, s + tip}, {w - s, s + tip}, {w - s, s}, {s, s}};
}

double shapeDistance(Vec2 p, const Shape& shape) {
    double solid = 1e18;
    for (const Polygon& polygon : shape.solids) {
        solid = std::min(solid, polygonDistance(p, polygon));
    }
    double hole = 1e18;
    for (const Polygon& polygon : shape.holes) {
        hole = std::min(hole, polygonDistance(p, polygon));
    }
    return std::max(solid, -hole);
}

// A rectangle with its corners cut at 45 degrees by `cut` pixels.
Polygon chamferedBox(double x0, double y0, double x1, double y1, double cut) {
    return {{x0 + cut, y0}, {x1 - cut, y0}, {x1, y0 + cut}, {x1, y1 - cut},
            {x1 - cut, y1}, {x0 + cut, y1}, {x0, y1 - cut}, {x0, y0 + cut}};
}

Polygon box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Polygon circle(double cx, double cy, double radius) {
    Polygon polygon;
    constexpr int kSides = 48;
    for (int i = 0; i < kSides; i++) {
        double angle = 2.0 * M_PI * i / kSides;
        polygon.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    return polygon;
}

// The letters: a blocky face with cut corners, drawn in a box of width w and height h with stems
// of thickness s. Every letter is made for any box, so the same design serves the narrow letters
// of TORVAN and SCHOOL and the wide ones of OLD.
struct LetterBox {
    double w, h, s;
};

Shape letterShape(char letter, LetterBox b) {
    double w = b.w, h = b.h, s = b.s;
    double cut = s * 0.75;         // outer corners
    double innerCut = s * 0.3;     // corners of the counters
    double barTop = (h - s) * 0.5; // the middle bar of A, H, R, S
    Shape shape;
    switch (letter) {
    case 'T': {
        double stem = s * 1.1;
        double left = (w - stem) * 0.5, right = (w + stem) * 0.5;
        shape.solids.push_back({{cut, 0},
                                {w - cut, 0},
                                {w, cut},
                                {w, s},
                                {right, s},
                                {right, h - cut * 0.5},
                                {right - cut * 0.5, h},
                                {left + cut * 0.5, h},
                                {left, h - cut * 0.5},
                                {left, s},
                                {0, s},
                                {0, cut}});
        break;
    }
    case 'O':
        shape.solids.push_back(chamferedBox(0, 0, w, h, cut * 1.3));
        shape.holes.push_back(chamferedBox(s, s, w - s, h - s, innerCut));
        break;
    case 'R': {
        double bowlBottom = barTop + s;
        double leg = s * 1.05;
        double legLeft = w * 0.36;
        shape.solids.push_back({{0, 0},
                                {w - cut, 0},
                                {w, cut},
                                {w, bowlBottom - cut * 0.6},
                                {w - cut * 0.6, bowlBottom},
                                {legLeft + leg, bowlBottom},
                                {w, h},
                                {w - leg, h},
                                {legLeft, bowlBottom},
                                {s, bowlBottom},
                                {s, h},
                                {cut * 0.5, h},
                                {0, h - cut * 0.5}});
        shape.holes.push_back(chamferedBox(s, s, w - s, barTop, innerCut));
        break;
    }
    case 'V': {
        double knee = h * 0.42;
        double foot = s * 1.05;
        double outerRun = w * 0.5 - foot * 0.5;
        double t = (w * 0.5 - s) / outerRun;
        double notch = knee + t * (h - knee);
        shape.solids.push_back({{0, 0},
                                {s, 0},
                                {s, knee},
                                {w * 0.5, notch},
                                {w - s, knee},
                                {w - s, 0},
                                {w, 0},
                                {w, knee},
                                {w * 0.5 + foot * 0.5, h},
                                {w * 0.5 - foot * 0.5, h},
                                {0, knee}});
        break;
    }
    case 'A': {
        double peak = w * 0.34;
        double rise = peak * 1.5;
        double barBottom = barTop + s;
        shape.solids.push_back({{peak, 0},
                                {w - peak, 0},
                                {w, rise},
                                {w, h},
                                {w - s, h},
                                {w - s, barBottom},
                                {s, barBottom},
                                {s, h},
                                {0, h},
                                {0, rise}});
        double innerPeak = peak * 0.55;
        shape.holes.push_back({{s + innerPeak, s},
                               {w - s - innerPeak, s},
                               {w - s, s + innerPeak * 1.5},
                               {w - s, barTop},
                               {s, barTop},
                               {s, s + innerPeak * 1.5}});
        break;
    }
    case 'N': {
        // One outline: the stems and the diagonal between them, without seams inside.
        double diagonal = s * 1.2;
        double rightJoin = h * (w - s - diagonal) / (w - diagonal);
        double leftJoin = h * s / (w - diagonal);
        double corner = cut * 0.6;
        shape.solids.push_back({{0, 0},
                                {diagonal, 0},
                                {w - s, rightJoin},
                                {w - s, 0},
                                {w - corner, 0},
                                {w, corner},
                                {w, h},
                                {w - diagonal, h},
                                {s, leftJoin},
                                {s, h},
                                {corner, h},
                                {0, h - corner}});
        break;
    }
    case 'L':
        shape.solids.push_back({{0, 0},
                                {s, 0},
                                {s, h - s},
                                {w, h - s},
                                {w, h - cut * 0.4},
                                {w - cut * 0.4, h},
                                {cut, h},
                                {0, h - cut}});
        break;
    case 'D': {
        double round = w * 0.32;
        shape.solids.push_back({{0, 0}, {w - round, 0}, {w, round}, {w, h - round}, {w - round, h}, {0, h}});
        double innerRound = round * 0.45;
        shape.holes.push_back({{s, s},
                               {w - s - innerRound, s},
                               {w - s, s + innerRound},
                               {w - s, h - s - innerRound},
                               {w - s - innerRound, h - s},
                               {s, h - s}});
        break;
    }
    case 'S': {
        double tip = s * 0.55; // the terminals hang down (top) and up (bottom) this far
        double barBottom = barTop + s;
        Polygon outline = hookedTop(w, s, cut, tip);
        outline.insert(outline.end(), {{s, barTop},
                                       {w - cut * 0.6, barTop},
                                       {w, barTop + cut * 0.6},
                                       {w, h - cut},
                                       {w - cut, h},
                                       {cut, h},
                                       {0, h - cut},
                                       {0, h - s - tip},
                                       {s, h - s - tip},
                                       {s, h - s},
                                       {w - s, h - s},
                                       {w - s, barBottom},
                                       {cut * 0.6, barBottom},
                                       {0, barBottom - cut * 0.6},
                                       {0, cut}});
        shape.solids.push_back(outline);
        break;
    }
    case 'C': {
        double tip = s * 0.55;
        Polygon outline = hookedTop(w, s, cut, tip);
        outline.insert(outline.end(), {{s, h - s},
                                       {w - s, h - s},
                                       {w - s, h - s - tip},
                                       {w, h - s - tip},
                                       {w, h - cut},
                                       {w - cut, h},
                                       {cut, h},
                                       {0, h - cut},
                                       {0, cut}});
        shape.solids.push_back(outline);
        break;
    }
    case 'H':
        shape.solids.push_back({{0, cut * 0.5},
                                {cut * 0.5, 0},
                                {s, 0},
                                {s, barTop},
                                {w - s, barTop},
                                {w - s, 0},
                                {w - cut * 0.5, 0},
                                {w, cut * 0.5},
                                {w, h},
                                {w - s, h},
                                {w - s, barTop + s},
                                {s, barTop + s},
                                {s, h},
                                {0, h}});
        break;
    default:
        break;
    }
    return shape;
}

Shape offsetShape(Shape shape, double dx, double dy) {
    for (std::vector<Polygon>* list : {&shape.solids, &shape.holes}) {
        for (Polygon& polygon : *list) {
            for (Vec2& point : polygon) {
                point.x += dx;
                point.y += dy;
            }
        }
    }
    return shape;
}

// ---------------------------------------------------------------------------------------------
// Distance fields

constexpr int kWidth = kArtWidth;
constexpr int kHeight = kArtHeight;
constexpr double kFar = 1e4; // "no shape near here", pixels

struct Field {
    std::vector<double> distance = std::vector<double>(kWidth * kHeight, kFar);

    double at(int x, int y) const {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) {
            return kFar;
        }
        return distance[y * kWidth + x];
    }
};

void bounds(const Shape& shape, double& x0, double& y0, double& x1, double& y1) {
    x0 = y0 = 1e18;
    x1 = y1 = -1e18;
    for (const Polygon& polygon : shape.solids) {
        for (Vec2 point : polygon) {
            x0 = std::min(x0, point.x);
            y0 = std::min(y0, point.y);
            x1 = std::max(x1, point.x);
            y1 = std::max(y1, point.y);
        }
    }
}

// Adds a shape to the field (union), evaluating it only within `reach` pixels of its bounds.
void addShape(Field& field, const Shape& shape, double reach) {
    double x0, y0, x1, y1;
    bounds(shape, x0, y0, x1, y1);
    int left = std::max(0, int(std::floor(x0 - reach)));
    int right = std::min(kWidth - 1, int(std::ceil(x1 + reach)));
    int top = std::max(0, int(std::floor(y0 - reach)));
    int bottom = std::min(kHeight - 1, int(std::ceil(y1 + reach)));
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            double& d = field.distance[y * kWidth + x];
            d = std::min(d, shapeDistance({x + 0.5, y + 0.5}, shape));
        }
    }
}

// Outward unit gradient of the field at a pixel, from central differences.
Vec2 fieldGradient(const Field& field, int x, int y) {
    double here = field.at(x, y);
    auto sample = [&](int sx, int sy) {
        double d = field.at(sx, sy);
        return d >= kFar ? here : d;
    };
    double gx = sample(x + 1, y) - sample(x - 1, y);
    double gy = sample(x, y + 1) - sample(x, y - 1);
    double length = std::sqrt(gx * gx + gy * gy);
    if (length < 1e-9) {
        return {0, 0};
    }
    return {gx / length, gy / length};
}

// ---------------------------------------------------------------------------------------------
// Materials: a metal is an environment seen in a mirror, a function of the elevation e in -1..1
// (-1 the ground under the viewer, 0 the horizon, 1 the sky overhead).

enum class Metal { Chrome, Gold, Ruby, Steel };

struct Stop {
    double e;
    Colour colour;
};

Colour ramp(const Stop* stops, int count, double e) {
    if (e <= stops[0].e) {
        return stops[0].colour;
    }
    for (int i = 1; i < count; i++) {
        if (e <= stops[i].e) {
            double t = (e - stops[i - 1].e) / (stops[i].e - stops[i - 1].e);
            return mix(stops[i - 1].colour, stops[i].colour, t);
        }
    }
    return stops[count - 1].colour;
}

Colour environment(Metal metal, double e) {
    static const Stop kChrome[] = {
        {-1.00, rgb(255, 226, 178)}, {-0.65, rgb(226, 150, 88)}, {-0.30, rgb(140, 70, 52)},
        {-0.02, rgb(46, 22, 38)},    {0.02, rgb(250, 252, 255)}, {0.28, rgb(150, 206, 255)},
        {0.62, rgb(58, 108, 206)},   {1.00, rgb(22, 34, 110)},
    };
    static const Stop kGold[] = {
        {-1.00, rgb(255, 246, 190)}, {-0.60, rgb(255, 184, 64)}, {-0.25, rgb(196, 98, 22)},
        {-0.02, rgb(82, 30, 10)},    {0.02, rgb(255, 250, 220)}, {0.30, rgb(255, 214, 96)},
        {0.65, rgb(214, 128, 28)},   {1.00, rgb(120, 52, 12)},
    };
    static const Stop kRuby[] = {
        {-1.00, rgb(46, 0, 22)},   {-0.4, rgb(130, 0, 40)},    {0.1, rgb(215, 16, 64)},
        {0.55, rgb(255, 70, 112)}, {1.00, rgb(255, 165, 196)},
    };
    static const Stop kSteel[] = {
        {-1.00, rgb(40, 44, 70)},  {-0.4, rgb(90, 100, 140)},  {0.0, rgb(170, 182, 214)},
        {0.4, rgb(235, 240, 255)}, {1.00, rgb(120, 132, 180)},
    };
    switch (metal) {
    case Metal::Chrome:
        return ramp(kChrome, std::size(kChrome), e);
    case Metal::Gold:
        return ramp(kGold, std::size(kGold), e);
    case Metal::Ruby:
        return ramp(kRuby, std::size(kRuby), e);
    case Metal::Steel:
        return ramp(kSteel, std::size(kSteel), e);
    }
    return {0, 0, 0};
}

// How one layer looks: its metal, where its horizon lies, its bevel, outline and shadow.
struct Style {
    Metal metal;
    double top, height;   // rows over which the elevation runs from sky (top) to ground (bottom)
    double horizon;       // where the horizon lies within those rows, 0..1
    double bevelWidth;    // pixels
    bool rounded;         // tube profile instead of a flat chisel
    double inkWidth;      // dark outline next to the edge, pixels
    double accentWidth;   // bright line outside the ink, pixels
    double outerInkWidth; // dark line outside the accent, pixels
    Colour accentTop, accentBottom;
    int shadowX, shadowY;  // drop shadow offset, pixels
    double sideGain = 0.3; // how much facets turned left mirror more sky (and right, more ground)
    double tiltGain = 1.4; // how much facets turned up mirror more sky (and down, more ground)
    double rimLight = 0.6; // strength of the bright rim on edges that face the light, 0..1
};

const Colour kInk = rgb(8, 6, 26);
const Colour kShadow = rgb(7, 5, 16);

double outlineExtent(const Style& style) {
    return style.inkWidth + style.accentWidth + style.outerInkWidth;
}

// The outline's colour at distance d (pixels) outside the edge.
Colour outlineColour(const Style& style, double d, double y) {
    double accentStart = style.inkWidth;
    double accentEnd = style.inkWidth + style.accentWidth;
    double inAccent = clamp01(d - accentStart + 0.5) * clamp01(accentEnd + 0.5 - d);
    double t = clamp01((y - style.top) / style.height);
    return mix(kInk, mix(style.accentTop, style.accentBottom, t), inAccent);
}

// The metal's colour at a pixel inside the shape, depth pixels from the edge.
Colour surfaceColour(const Style& style, double x, double y, double depth, Vec2 outward) {
    (void)x;
    double u = (y - style.top) / style.height;
    double e = u < style.horizon ? (style.horizon - u) / style.horizon
                                 : -(u - style.horizon) / (1.0 - style.horizon);

    double nx = 0, ny = 0, nz = 1;
    double t = depth / style.bevelWidth;
    if (t < 1.0) {
        double slope;
        if (style.rounded) {
            double c = 1.0 - std::max(t, 0.0);
            slope = std::min(3.0, c / std::sqrt(std::max(1e-3, 1.0 - c * c)));
        } else {
            slope = 0.9 * clamp01(style.bevelWidth + 0.5 - depth);
        }
        nx = outward.x * slope;
        ny = outward.y * slope;
        double length = std::sqrt(nx * nx + ny * ny + 1.0);
        nx /= length;
        ny /= length;
        nz = 1.0 / length;
    }
    // Facets turned up mirror more of the sky, facets turned down more of the ground.
    double reflected = std::clamp(e - ny * style.tiltGain - nx * style.sideGain, -1.0, 1.0);
    Colour colour = environment(style.metal, reflected);

    // Light from the upper left, in front.
    const double lx = -0.5, ly = -0.7, lz = 0.9;
    const double lightLength = std::sqrt(lx * lx + ly * ly + lz * lz);
    double diffuse = (nx * lx + ny * ly + nz * lz) / lightLength;
    double flat = lz / lightLength;
    double shade = std::clamp(0.3 + 0.7 * diffuse / flat, 0.25, 1.3);
    colour = colour * shade;

    double hx = lx / lightLength, hy = ly / lightLength, hz = lz / lightLength + 1.0;
    double halfLength = std::sqrt(hx * hx + hy * hy + hz * hz);
    double specular = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / halfLength), 80.0);
    colour = colour + Colour{1, 1, 1} * (specular * 0.9);

    // The outermost pixel of an edge that faces the light catches it: a thin bright rim.
    double facing = -(outward.x * lx + outward.y * ly) / std::sqrt(lx * lx + ly * ly);
    double rim = clamp01(1.5 - depth) * smoothStep(0.2, 0.9, facing) * style.rimLight;
    return mix(colour, Colour{1, 1, 1}, rim);
}

// ---------------------------------------------------------------------------------------------
// The canvas: premultiplied colour and coverage per pixel.

struct Canvas {
    std::vector<Colour> colour = std::vector<Colour>(kWidth * kHeight, Colour{0, 0, 0});
    std::vector<double> alpha = std::vector<double>(kWidth * kHeight, 0.0);

    void over(int x, int y, Colour c, double a) {
        if (a <= 0.0 || x < 0 || y < 0 || x >= kWidth || y >= kHeight) {
            return;
        }
        int i = y * kWidth + x;
        colour[i] = c * a + colour[i] * (1.0 - a);
        alpha[i] = a + alpha[i] * (1.0 - a);
    }
};

struct Layer {
    Field field;
    Style style;
};

void paintShadow(Canvas& canvas, const Layer& layer) {
    double extent = outlineExtent(layer.style);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            double d = layer.field.at(x - layer.style.shadowX, y - layer.style.shadowY);
            canvas.over(x, y, kShadow, clamp01(extent + 0.5 - d));
        }
    }
}

void paintBody(Canvas& canvas, const Layer& layer) {
    const Style& style = layer.style;
    double extent = outlineExtent(style);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            double d = layer.field.at(x, y);
            double coverage = clamp01(extent + 0.5 - d);
            if (coverage <= 0.0) {
                continue;
            }
            Colour colour = outlineColour(style, std::max(d, 0.0), y);
            double inside = clamp01(0.5 - d);
            if (inside > 0.0) {
                Colour metal = surfaceColour(style, x + 0.5, y + 0.5, -d, fieldGradient(layer.field, x, y));
                colour = mix(colour, metal, inside);
            }
            canvas.over(x, y, colour, coverage);
        }
    }
}

// A four-pointed glint: a bright core with two thin rays, added on top of what is there.
void paintSparkle(Canvas& canvas, double cx, double cy, double size) {
    int reach = int(std::ceil(size));
    for (int y = int(cy) - reach; y <= int(cy) + reach; y++) {
        for (int x = int(cx) - reach; x <= int(cx) + reach; x++) {
            double dx = std::abs(x + 0.5 - cx), dy = std::abs(y + 0.5 - cy);
            double rays = std::max(clamp01(1.0 - dx / size) * std::exp(-dy * 1.4),
                                   clamp01(1.0 - dy / size) * std::exp(-dx * 1.4));
            double diagonal = clamp01(1.0 - (dx + dy) / (size * 0.45)) * 0.8;
            double core = std::exp(-(dx * dx + dy * dy) / (size * 0.6));
            double glow = std::min(1.0, rays * rays + diagonal * diagonal + core);
            if (glow < 0.02) {
                continue;
            }
            canvas.over(x, y, mix(rgb(200, 230, 255), rgb(255, 255, 255), glow), glow);
        }
    }
}

// A mirror image of the rows from sourceTop to sourceBottom, squashed and fading with distance,
// laid under what is already painted from row `top` down: the title standing on dark water.
// Every third row is left out, like the lines of an old screen.
void paintReflection(Canvas& canvas, double sourceTop, double sourceBottom, int top) {
    const double squash = 0.62; // reflected rows per source row
    for (int y = top; y < kHeight; y++) {
        double k = y - top;
        double sourceY = sourceBottom - k / squash;
        if (sourceY < sourceTop) {
            continue;
        }
        double fade = 0.8 * std::pow(1.0 - k / ((sourceBottom - sourceTop) * squash), 0.8);
        int shift = int(std::lround(1.5 * std::sin(k * 0.5)));
        for (int x = 0; x < kWidth; x++) {
            int sx = std::clamp(x + shift, 0, kWidth - 1);
            int source = int(sourceY) * kWidth + sx;
            double a = canvas.alpha[source];
            if (a <= 0.0) {
                continue;
            }
            Colour c = canvas.colour[source] * (1.0 / a);
            Colour water =
                mix(c, rgb(30, 70, 160), 0.3 + 0.4 * k / ((sourceBottom - sourceTop) * squash)) * fade;
            int i = y * kWidth + x;
            double under = a * (1.0 - canvas.alpha[i]);
            canvas.colour[i] = canvas.colour[i] + water * under;
            canvas.alpha[i] += under;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The composition

struct TextRow {
    const char* text;
    double top, height, stroke; // pixels
    double letterWidth, gap;    // pixels
};

constexpr double kRailLeft = 4.0, kRailRight = 12.0; // the left rail's columns; the right mirrors it

void addTextRow(Field& field, const TextRow& row) {
    int count = int(std::strlen(row.text));
    double total = count * row.letterWidth + (count - 1) * row.gap;
    double left = (kWidth - total) * 0.5;
    for (int i = 0; i < count; i++) {
        Shape shape = letterShape(row.text[i], {row.letterWidth, row.height, row.stroke});
        addShape(field, offsetShape(shape, left + i * (row.letterWidth + row.gap), row.top), 16.0);
    }
}

Style letterStyle(Metal metal, const TextRow& row, Colour accentTop, Colour accentBottom) {
    return {metal,     row.top,      row.height, 0.52, row.stroke * 0.28, false, 2.0, 1.5, 2.0,
            accentTop, accentBottom, 4,          5};
}

void paintPicture(Canvas& canvas) {
    static const TextRow kTorvan = {"TORVAN", 18, 92, 13, 43, 5};
    static const TextRow kOld = {"OLD", 140, 150, 25, 88, 10};
    static const TextRow kSchool = {"SCHOOL", 314, 92, 13, 43, 5};

    std::vector<Layer> layers;

    // The two rails, full height: steel tubes, lit from the left (their elevation is the horizon
    // everywhere, so only the tube's curve shades them).
    const double railWidth = kRailRight - kRailLeft;
    {
        Layer rails;
        rails.style = {Metal::Steel, -1000, 2000, 0.5, railWidth * 0.5, true, 1.0, 0.0, 0.5,
                       kInk,         kInk,  3,    0};
        rails.style.sideGain = 0.9;
        for (double left : {kRailLeft, kWidth - kRailRight}) {
            Shape rail;
            rail.solids.push_back(box(left, 8, left + railWidth, kHeight + 20));
            addShape(rails.field, rail, 4.0);
        }
        layers.push_back(std::move(rails));

        // Fittings on the rails: a ball on top and rings where the bars meet them.
        Layer fittings;
        fittings.style = {Metal::Steel, -1000, 2000, 0.5, 3.0, true, 1.5, 0.0, 0.5, kInk, kInk, 3, 3};
        fittings.style.sideGain = 0.9;
        for (double left : {kRailLeft, kWidth - kRailRight}) {
            double centre = left + railWidth * 0.5;
            Shape ball;
            ball.solids.push_back(circle(centre, 8.0, 6.5));
            addShape(fittings.field, ball, 6.0);
            for (double ringCentre : {123.5, 302.0, 418.0}) {
                Shape ring;
                ring.solids.push_back(chamferedBox(left - 2.5, ringCentre - 4.5, left + railWidth + 2.5,
                                                   ringCentre + 4.5, 2.0));
                addShape(fittings.field, ring, 6.0);
            }
        }
        layers.push_back(std::move(fittings));
    }

    Layer torvan;
    addTextRow(torvan.field, kTorvan);
    torvan.style = letterStyle(Metal::Chrome, kTorvan, rgb(130, 230, 255), rgb(40, 120, 255));
    layers.push_back(std::move(torvan));

    // The hyphen of the title: a bar across the banner from rail to rail with a jewel at its centre.
    {
        Layer bar;
        bar.style = {Metal::Steel, 119, 9, 0.5, 4.5, true, 1.5, 0.0, 1.0, kInk, kInk, 4, 5};
        Shape shape;
        shape.solids.push_back(box(kRailRight, 119, kWidth - kRailRight, 128));
        addShape(bar.field, shape, 8.0);
        layers.push_back(std::move(bar));

        Layer jewel;
        jewel.style = {Metal::Ruby,       110, 28, 0.5, 9.0, false, 1.5, 1.0, 1.5, rgb(255, 230, 140),
                       rgb(255, 150, 40), 4,   5};
        Shape gem;
        gem.solids.push_back({{160, 109}, {182, 123.5}, {160, 138}, {138, 123.5}});
        addShape(jewel.field, gem, 10.0);
        layers.push_back(std::move(jewel));
    }

    Layer old;
    addTextRow(old.field, kOld);
    old.style = letterStyle(Metal::Gold, kOld, rgb(255, 240, 150), rgb(255, 120, 30));
    old.style.bevelWidth = 8.0;
    old.style.tiltGain = 0.6;
    old.style.shadowX = 5;
    old.style.shadowY = 6;
    layers.push_back(std::move(old));

    Layer school;
    addTextRow(school.field, kSchool);
    school.style = letterStyle(Metal::Chrome, kSchool, rgb(130, 230, 255), rgb(40, 120, 255));
    layers.push_back(std::move(school));

    for (const Layer& layer : layers) {
        paintShadow(canvas, layer);
    }
    for (const Layer& layer : layers) {
        paintBody(canvas, layer);
    }

    paintReflection(canvas, kSchool.top - 6, kSchool.top + kSchool.height + 6, 419);

    // x, y, size in pixels: on corners and edges where the light would catch.
    static const double kSparkles[][3] = {
        {31, 23, 11},  {290, 110, 7}, {57, 146, 15}, {263, 285, 9},
        {178, 118, 9}, {121, 319, 9}, {300, 405, 8},
    };
    for (const auto& sparkle : kSparkles) {
        paintSparkle(canvas, sparkle[0], sparkle[1], sparkle[2]);
    }
}

// ---------------------------------------------------------------------------------------------
// Reduction to the palette

struct ColourCount {
    uint32_t rgb; // 0xRRGGBB
    uint32_t count;
};

int channel(uint32_t rgb, int axis) {
    return int((rgb >> (16 - 8 * axis)) & 0xff);
}

// Channel weights of the colour distance: the eye tells greens apart best and blues least.
constexpr double kAxisWeight[3] = {3.0, 4.0, 2.0};

struct Centre {
    double c[3];
};

double distanceSquared(uint32_t rgb, const Centre& centre) {
    double sum = 0;
    for (int axis = 0; axis < 3; axis++) {
        double d = channel(rgb, axis) - centre.c[axis];
        sum += kAxisWeight[axis] * d * d;
    }
    return sum;
}

struct Box {
    size_t begin, end; // range of the colour list
    double error;      // weighted squared error around the box's mean
};

Centre meanOf(const std::vector<ColourCount>& colours, size_t begin, size_t end) {
    double sum[3] = {0, 0, 0};
    double weight = 0;
    for (size_t i = begin; i < end; i++) {
        for (int axis = 0; axis < 3; axis++) {
            sum[axis] += double(channel(colours[i].rgb, axis)) * colours[i].count;
        }
        weight += colours[i].count;
    }
    Centre centre{};
    for (int axis = 0; axis < 3; axis++) {
        centre.c[axis] = weight > 0 ? sum[axis] / weight : 0;
    }
    return centre;
}

Box makeBox(const std::vector<ColourCount>& colours, size_t begin, size_t end) {
    Centre mean = meanOf(colours, begin, end);
    double error = 0;
    for (size_t i = begin; i < end; i++) {
        error += distanceSquared(colours[i].rgb, mean) * colours[i].count;
    }
    return {begin, end, error};
}

// Splits the colour list into at most `wanted` boxes by median cut, then moves the centres by
// weighted k-means. Returns the centres.
std::vector<Centre> chooseCentres(std::vector<ColourCount>& colours, size_t wanted) {
    std::vector<Box> boxes = {makeBox(colours, 0, colours.size())};
    while (boxes.size() < wanted) {
        size_t worst = 0;
        for (size_t i = 1; i < boxes.size(); i++) {
            if (boxes[i].error > boxes[worst].error) {
                worst = i;
            }
        }
        Box target = boxes[worst];
        if (target.end - target.begin < 2 || target.error <= 0) {
            break;
        }
        // Split across the axis of widest weighted spread, at the weighted median.
        Centre mean = meanOf(colours, target.begin, target.end);
        int axis = 0;
        double widest = -1;
        for (int a = 0; a < 3; a++) {
            double spread = 0;
            for (size_t i = target.begin; i < target.end; i++) {
                double d = channel(colours[i].rgb, a) - mean.c[a];
                spread += kAxisWeight[a] * d * d * colours[i].count;
            }
            if (spread > widest) {
                widest = spread;
                axis = a;
            }
        }
        std::sort(colours.begin() + long(target.begin), colours.begin() + long(target.end),
                  [axis](const ColourCount& a, const ColourCount& b) {
                      int ca = channel(a.rgb, axis), cb = channel(b.rgb, axis);
                      return ca != cb ? ca < cb : a.rgb < b.rgb;
                  });
        double total = 0;
        for (size_t i = target.begin; i < target.end; i++) {
            total += colours[i].count;
        }
        double running = 0;
        size_t split = target.begin + 1;
        for (size_t i = target.begin; i < target.end - 1; i++) {
            running += colours[i].count;
            split = i + 1;
            if (running >= total * 0.5) {
                break;
            }
        }
        boxes[worst] = makeBox(colours, target.begin, split);
        boxes.push_back(makeBox(colours, split, target.end));
    }

    std::vector<Centre> centres;
    for (const Box& b : boxes) {
        centres.push_back(meanOf(colours, b.begin, b.end));
    }
    constexpr int kRounds = 6;
    std::vector<double> sums(centres.size() * 4);
    for (int round = 0; round < kRounds; round++) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const ColourCount& colour : colours) {
            size_t best = 0;
            double bestDistance = 1e300;
            for (size_t k = 0; k < centres.size(); k++) {
                double d = distanceSquared(colour.rgb, centres[k]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            for (int axis = 0; axis < 3; axis++) {
                sums[best * 4 + axis] += double(channel(colour.rgb, axis)) * colour.count;
            }
            sums[best * 4 + 3] += colour.count;
        }
        for (size_t k = 0; k < centres.size(); k++) {
            if (sums[k * 4 + 3] > 0) {
                for (int axis = 0; axis < 3; axis++) {
                    centres[k].c[axis] = sums[k * 4 + axis] / sums[k * 4 + 3];
                }
            }
        }
    }
    return centres;
}

// 0 for greys (little saturation), else 1..6 by hue sector starting at red.
int hueGroup(const Centre& colour) {
    double r = colour.c[0], g = colour.c[1], b = colour.c[2];
    double high = std::max({r, g, b}), low = std::min({r, g, b});
    if (high - low < 0.18 * high + 6.0) {
        return 0;
    }
    double hue; // degrees
    if (high == r) {
        hue = 60.0 * std::fmod((g - b) / (high - low) + 6.0, 6.0);
    } else if (high == g) {
        hue = 60.0 * ((b - r) / (high - low) + 2.0);
    } else {
        hue = 60.0 * ((r - g) / (high - low) + 4.0);
    }
    return 1 + std::min(5, int(std::fmod(hue + 15.0, 360.0) / 60.0));
}

uint8_t toByte(double v) {
    return uint8_t(std::lround(clamp01(v) * 255.0));
}

// Coverage below which a pixel counts as background (it is keyed out on screen).
constexpr double kVisibleCoverage = 0.4;

// The background colour, palette entry 0: a near-black with a hint of violet.
constexpr uint8_t kKeyColour[3] = {4, 2, 4};

void reduceToPalette(const Canvas& canvas, LogoArt& art) {
    std::vector<uint32_t> pixelRgb(kWidth * kHeight);
    std::vector<uint32_t> visible;
    for (int i = 0; i < kWidth * kHeight; i++) {
        const Colour& c = canvas.colour[i];
        pixelRgb[i] = uint32_t(toByte(c.r)) << 16 | uint32_t(toByte(c.g)) << 8 | toByte(c.b);
        if (canvas.alpha[i] >= kVisibleCoverage) {
            visible.push_back(pixelRgb[i]);
        }
    }
    std::sort(visible.begin(), visible.end());
    std::vector<ColourCount> colours;
    for (uint32_t value : visible) {
        if (colours.empty() || colours.back().rgb != value) {
            colours.push_back({value, 0});
        }
        colours.back().count++;
    }

    std::vector<Centre> centres = chooseCentres(colours, 255);
    // Grouped by hue (greys first), darkest first within a group, so that the palette reads as
    // ramps from dark to light.
    std::sort(centres.begin(), centres.end(), [](const Centre& a, const Centre& b) {
        int ga = hueGroup(a), gb = hueGroup(b);
        if (ga != gb) {
            return ga < gb;
        }
        double la = 0.3 * a.c[0] + 0.59 * a.c[1] + 0.11 * a.c[2];
        double lb = 0.3 * b.c[0] + 0.59 * b.c[1] + 0.11 * b.c[2];
        if (la != lb) {
            return la < lb;
        }
        return std::lexicographical_compare(a.c, a.c + 3, b.c, b.c + 3);
    });

    std::memset(art.palette, 0, sizeof art.palette);
    std::memcpy(art.palette, kKeyColour, 3);
    for (size_t k = 0; k < centres.size(); k++) {
        uint8_t* entry = &art.palette[(k + 1) * 3];
        for (int axis = 0; axis < 3; axis++) {
            entry[axis] = uint8_t(std::lround(std::clamp(centres[k].c[axis], 0.0, 255.0)));
        }
        // No visible colour may equal the key colour, or it would be keyed out.
        if (std::memcmp(entry, kKeyColour, 3) == 0) {
            entry[2]++;
        }
    }
    // Unused entries stay black (0, 0, 0), which differs from the key colour.

    // Map every distinct visible colour to its nearest entry once.
    std::vector<uint8_t> nearest(colours.size());
    std::sort(colours.begin(), colours.end(),
              [](const ColourCount& a, const ColourCount& b) { return a.rgb < b.rgb; });
    for (size_t i = 0; i < colours.size(); i++) {
        int best = 1;
        double bestDistance = 1e300;
        for (size_t k = 0; k < centres.size(); k++) {
            const uint8_t* entry = &art.palette[(k + 1) * 3];
            Centre centre{{double(entry[0]), double(entry[1]), double(entry[2])}};
            double d = distanceSquared(colours[i].rgb, centre);
            if (d < bestDistance) {
                bestDistance = d;
                best = int(k + 1);
            }
        }
        nearest[i] = uint8_t(best);
    }
    for (int i = 0; i < kWidth * kHeight; i++) {
        if (canvas.alpha[i] < kVisibleCoverage) {
            art.pixels[i] = kArtKeyIndex;
            continue;
        }
        auto found = std::lower_bound(colours.begin(), colours.end(), pixelRgb[i],
                                      [](const ColourCount& a, uint32_t value) { return a.rgb < value; });
        art.pixels[i] = nearest[size_t(found - colours.begin())];
    }
}

// ---------------------------------------------------------------------------------------------
// The icon: the picture scaled down into a square with a transparent margin, by averaging 8 x 8
// samples per icon pixel (colour weighted by coverage).

void scaleToIcon(LogoArt& art) {
    constexpr int kSamples = 8;
    // The title without the rails and the reflection.
    constexpr double kSourceLeft = kRailRight + 1, kSourceRight = kWidth - kRailRight - 1;
    constexpr double kSourceTop = 10, kSourceBottom = 418;
    double scale = (kSourceBottom - kSourceTop) / kArtIconSize; // picture pixels per icon pixel
    double offsetX = (kArtIconSize - (kSourceRight - kSourceLeft) / scale) * 0.5;
    for (int y = 0; y < kArtIconSize; y++) {
        for (int x = 0; x < kArtIconSize; x++) {
            double sum[3] = {0, 0, 0};
            int opaque = 0;
            for (int sy = 0; sy < kSamples; sy++) {
                for (int sx = 0; sx < kSamples; sx++) {
                    double px = kSourceLeft + (x - offsetX + (sx + 0.5) / kSamples) * scale;
                    double py = kSourceTop + (y + (sy + 0.5) / kSamples) * scale;
                    int ix = int(std::floor(px)), iy = int(std::floor(py));
                    if (px < kSourceLeft || px >= kSourceRight || py >= kSourceBottom) {
                        continue;
                    }
                    int index = art.pixels[iy * kWidth + ix];
                    if (index == kArtKeyIndex) {
                        continue;
                    }
                    opaque++;
                    for (int axis = 0; axis < 3; axis++) {
                        sum[axis] += art.palette[index * 3 + axis];
                    }
                }
            }
            uint32_t pixel = 0;
            if (opaque > 0) {
                uint32_t alpha = uint32_t(std::lround(255.0 * opaque / (kSamples * kSamples)));
                pixel = alpha << 24;
                for (int axis = 0; axis < 3; axis++) {
                    pixel |= uint32_t(std::lround(sum[axis] / opaque)) << (16 - 8 * axis);
                }
            }
            art.icon[y * kArtIconSize + x] = pixel;
        }
    }
}

} // namespace

void paintLogoArt(LogoArt& art) {
    Canvas canvas;
    paintPicture(canvas);
    reduceToPalette(canvas, art);
    scaleToIcon(art);
}
