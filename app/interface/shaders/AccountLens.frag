#version 440

// The account picker's lens: inside its circle the strip is magnified towards the centre, bent
// harder near the rim (the bevel), with the colour channels split a little there.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 center;      // in the item's pixels
    vec2 itemSize;    // the item's size in pixels
    float radius;
    float bevel;
    float refraction;
    float chroma;
};

layout(binding = 1) uniform sampler2D source;

vec4 sampleAt(vec2 pixel)
{
    return texture(source, clamp(pixel / itemSize, vec2(0.0), vec2(1.0)));
}

void main()
{
    vec2 pixel = qt_TexCoord0 * itemSize;
    vec2 offset = pixel - center;
    float distance = length(offset);
    if (distance >= radius || distance <= 0.0) {
        fragColor = sampleAt(pixel) * qt_Opacity;
        return;
    }
    // 0 at the rim, 1 where the bevel ends; the bend grows towards the rim.
    float depth = clamp((radius - distance) / bevel, 0.0, 1.0);
    float bend = (1.0 - depth) * (1.0 - depth);
    vec2 inward = -offset / distance * refraction * bend;
    // Never further than (chroma + 1) × refraction from the pixel.
    float limit = (chroma + 1.0) * refraction;
    vec2 red = inward * (1.0 + chroma);
    vec2 blue = inward * (1.0 - chroma);
    if (length(red) > limit)
        red = normalize(red) * limit;
    vec4 middle = sampleAt(pixel + inward);
    fragColor = vec4(sampleAt(pixel + red).r, middle.g, sampleAt(pixel + blue).b, middle.a) * qt_Opacity;
}
