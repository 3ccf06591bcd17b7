// CTree: the contents tree of a Quorvex HTML report. A plain script (no modules), so it works
// from disk. The generated Menu.js fills it with AddNode and writes GetHTMLCode() into the page.
// Node texts arrive HTML-escaped; URLs are page file names of the report.
function CTreeNode(pTree, pParent, stText, stURL) {
  this.pTree = pTree;
  this.pParent = pParent;
  this.stText = stText;
  this.stURL = stURL;
  this.aChildren = [];
  this.bOpen = false;
  this.nId = pTree.aNodes.length;
}

function CTree(stName) {
  this.stName = stName;
  this.bAutoClose = false;
  this.stTarget = "";
  this.aNodes = [];
  this.aRoots = [];
}

CTree.prototype.AddNode = function (pParent, stText, stURL) {
  var pNode = new CTreeNode(this, pParent, stText, stURL);
  this.aNodes.push(pNode);
  if (pParent) pParent.aChildren.push(pNode); else this.aRoots.push(pNode);
  return pNode;
};

CTree.prototype.GetLastNodeByURL = function (stURL) {
  for (var i = this.aNodes.length - 1; i >= 0; i--) {
    if (this.aNodes[i].stURL == stURL) return this.aNodes[i];
  }
  return null;
};

CTree.Attr = function (st) {
  return String(st).replace(/&(?![#a-zA-Z0-9]+;)/g, "&amp;").replace(/"/g, "&quot;")
      .replace(/</g, "&lt;").replace(/>/g, "&gt;");
};

CTree.prototype.NodeHTML = function (pNode) {
  var bFolder = pNode.aChildren.length > 0;
  var st = '<li id="' + this.stName + '_' + pNode.nId + '" class="' +
      (bFolder ? 'Folder' : 'Leaf') + (pNode.bOpen ? ' Open' : '') + '">';
  st += '<a href="' + CTree.Attr(pNode.stURL) + '"' +
      (this.stTarget ? ' target="' + CTree.Attr(this.stTarget) + '"' : '') +
      ' data-tree="' + CTree.Attr(this.stName) + '" data-node="' + pNode.nId + '">' +
      pNode.stText + '</a>';
  if (bFolder) {
    st += '<ul>';
    for (var i = 0; i < pNode.aChildren.length; i++) st += this.NodeHTML(pNode.aChildren[i]);
    st += '</ul>';
  }
  return st + '</li>';
};

// Opens or closes a top node (closing the others with bAutoClose) and marks the chosen node.
CTree.prototype.Choose = function (pNode) {
  if (pNode.aChildren.length > 0) {
    var bOpen = !pNode.bOpen;
    if (this.bAutoClose && bOpen) {
      for (var i = 0; i < this.aRoots.length; i++) this.SetOpen(this.aRoots[i], false);
    }
    this.SetOpen(pNode, bOpen);
  }
  var aLinks = document.querySelectorAll('a[data-tree="' + this.stName + '"]');
  for (var j = 0; j < aLinks.length; j++) aLinks[j].className = "";
  var pLink = document.querySelector('#' + this.stName + '_' + pNode.nId + ' > a');
  if (pLink) pLink.className = "Selected";
};

CTree.prototype.SetOpen = function (pNode, bOpen) {
  pNode.bOpen = bOpen;
  var pItem = document.getElementById(this.stName + '_' + pNode.nId);
  if (pItem) pItem.className = (pNode.aChildren.length > 0 ? 'Folder' : 'Leaf') + (bOpen ? ' Open' : '');
};

CTree.prototype.GetHTMLCode = function () {
  var pTree = this;
  if (!CTree.bListening) {
    CTree.bListening = true;
    CTree.aTrees = {};
    document.addEventListener("click", function (e) {
      var pLink = e.target && e.target.closest ? e.target.closest("a[data-tree]") : null;
      if (!pLink) return;
      var pOwner = CTree.aTrees[pLink.getAttribute("data-tree")];
      if (pOwner) pOwner.Choose(pOwner.aNodes[Number(pLink.getAttribute("data-node"))]);
    });
  }
  CTree.aTrees[this.stName] = pTree;
  var st = '<ul class="Tree">';
  for (var i = 0; i < this.aRoots.length; i++) st += this.NodeHTML(this.aRoots[i]);
  return st + '</ul>';
};
