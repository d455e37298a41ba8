// Tokens per day drawn with the chart library, which loads with this module
// only when a usage screen first shows a chart. The drawing is a picture
// for sighted readers; its figures are in the tables beside it.
import { useEffect, useRef } from 'react';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';

export interface ChartSeries {
  label: string;
  values: number[];
  color: string;
}

interface Props {
  // Seconds since 1970, one a day.
  days: number[];
  series: ChartSeries[];
  label: string;
}

export default function UsageChart({ days, series, label }: Props) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current!;
    const plot = new uPlot(
      {
        width: Math.max(el.clientWidth, 300),
        height: 220,
        scales: { x: { time: true } },
        series: [{}, ...series.map((s) => ({ label: s.label, stroke: s.color, width: 2, points: { show: true, size: 6 } }))],
        axes: [{ stroke: 'currentColor' }, { stroke: 'currentColor', size: 60 }],
      },
      [days, ...series.map((s) => s.values)],
      el,
    );
    const resize = new ResizeObserver(() => plot.setSize({ width: Math.max(el.clientWidth, 300), height: 220 }));
    resize.observe(el);
    return () => {
      resize.disconnect();
      plot.destroy();
    };
  }, [days, series]);
  return <div ref={box} className="usage-chart" role="img" aria-label={label} />;
}
