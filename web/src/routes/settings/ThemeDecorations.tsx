// What the active theme adds to the window beyond its colours (which the
// shell's appearance sets): its pictures and patterns fixed in their places,
// and its text font. Only what stays on this machine is drawn: uploaded
// pictures, data URIs and patterns without outside addresses; inline SVG,
// style sheets and font services are left out, as nothing from the API is
// inserted as markup and a theme must not make the page call out.
import { useQuery } from '@tanstack/react-query';
import { useEffect, type CSSProperties } from 'react';
import type { DecorationElement, DecorationSlot } from '../../api/records';
import { settingsApi } from '../../api/settings';

const anchors: Record<DecorationSlot, CSSProperties> = {
  SidebarMascot: { bottom: 0, left: 0 },
  CornerTopLeft: { top: 0, left: 0 },
  CornerTopRight: { top: 0, right: 0 },
  CornerBottomLeft: { bottom: 0, left: 0 },
  CornerBottomRight: { bottom: 0, right: 0 },
  BackgroundPattern: { top: 0, right: 0, bottom: 0, left: 0 },
};

// A CSS background that names no address: colours and gradients only.
export function isLocalPattern(css: string): boolean {
  return !/url\s*\(|image-set\s*\(|@import/i.test(css);
}

export function decorationStyle(d: DecorationElement): CSSProperties {
  const style: CSSProperties = {
    position: 'fixed',
    pointerEvents: 'none',
    ...anchors[d.slot],
    zIndex: d.z_index ?? (d.slot === 'BackgroundPattern' ? -1 : 10),
    opacity: d.opacity ?? 0.8,
  };
  for (const edge of ['top', 'right', 'bottom', 'left'] as const) {
    const offset = d.position?.[edge];
    if (offset) style[edge] = offset;
  }
  if (d.width) style.width = d.width;
  if (d.height) style.height = d.height;
  if (d.animation) style.animation = d.animation;
  return style;
}

function Decoration({ d }: { d: DecorationElement }) {
  const style = decorationStyle(d);
  if (d.content_type === 'File')
    return <img src={settingsApi.themeAssetUrl(d.content)} alt="" style={style} />;
  if (d.content_type === 'DataUri' && /^data:image\//i.test(d.content)) return <img src={d.content} alt="" style={style} />;
  if (d.content_type === 'CssPattern' && isLocalPattern(d.content))
    return <div style={{ ...style, background: d.content }} />;
  return null;
}

export function ThemeDecorations() {
  const theme = useQuery({ queryKey: ['theme'], queryFn: settingsApi.theme });
  const active = theme.data?.themes.find((x) => x.id === theme.data?.active_theme_id);
  const family = active?.fonts?.primary_family;
  useEffect(() => {
    if (!family) return;
    const body = document.body.style;
    body.fontFamily = `${JSON.stringify(family)}, system-ui, -apple-system, 'Segoe UI', sans-serif`;
    return () => void (body.fontFamily = '');
  }, [family]);
  if (!active?.decorations?.length) return null;
  return (
    <div className="theme-decorations" aria-hidden="true">
      {active.decorations.map((d, i) => (
        <Decoration key={i} d={d} />
      ))}
    </div>
  );
}
